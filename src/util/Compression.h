// zlib streams (RFC 1950) of the archive entries, through the system's zlib.
// Source and Dest are always two different streams.
#pragma once

#include <cstdint>

#include "util/MemoryStream.h"

namespace korvath {

// Inflates the zlib stream that begins at Source's position into Dest at Dest's
// position; returns the number of content bytes written. A stream cut short
// gives the content it holds, without an error; bytes after the stream are
// left unread, and Source is positioned after the stream. Damaged data fail
// with zlib's text for the error ("data error"); what was written stays in Dest.
int64_t DecompressStream(TMemoryStream& Source, TMemoryStream& Dest);
// Deflates the whole of Source at level 9 into Dest at Dest's position; returns
// the number of bytes added to Dest.
int64_t CompressStream(TMemoryStream& Source, TMemoryStream& Dest);

}  // namespace korvath
