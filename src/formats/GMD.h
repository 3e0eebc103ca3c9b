// GMD message files as UTF-8 text, one message per line, and back.
#pragma once

#include <string>

#include "util/MemoryStream.h"

namespace korvath {

void ExportGMD(TMemoryStream& Stream, const std::string& FileName);
void ImportGMD(TMemoryStream& Source, TMemoryStream& Dest, const std::string& FileName);

}  // namespace korvath
