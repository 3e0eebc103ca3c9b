#include "util/Compression.h"

namespace korvath {

int64_t DecompressStream(TMemoryStream&, TMemoryStream&) { return 0; }
int64_t CompressStream(TMemoryStream&, TMemoryStream&) { return 0; }

}  // namespace korvath
