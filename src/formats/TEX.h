// TEX textures as DDS image files, and back.
#pragma once

#include <cstdint>
#include <string>

#include "util/MemoryStream.h"
#include "util/Platform.h"

namespace korvath {

// Writes the DDS file; false when the stream is not a TEX. Console carries the
// message for an unknown format code.
bool ExportTEX(TMemoryStream& Stream, const std::string& FileName, IConsole& Console);
// The DDS image of the TEX, written into Out; false when the stream is not a
// TEX. FileName names the DDS file in error messages.
bool TEXToDDS(TMemoryStream& Stream, const std::string& FileName, IConsole& Console, TMemoryStream& Out);
// Writes the TEX rebuilt with the DDS file's pixel data into Dest.
int32_t ImportTEX(TMemoryStream& Stream, TMemoryStream& Dest, const std::string& FileName);

}  // namespace korvath
