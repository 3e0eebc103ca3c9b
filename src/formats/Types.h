// The kind of an archive entry, told from its first bytes, and the file name
// and conversion that follow from it.
#pragma once

#include <cstdint>
#include <string>

#include "util/MemoryStream.h"
#include "util/Platform.h"

namespace korvath {

void SaveByType(TMemoryStream& Stream, const std::string& Base, IConsole& Console);
void LoadByType(TMemoryStream& Source, TMemoryStream& Dest, const std::string& Base);

}  // namespace korvath
