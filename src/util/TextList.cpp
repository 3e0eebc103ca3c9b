#include "util/TextList.h"
