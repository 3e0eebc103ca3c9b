#include "formats/DDS.h"
