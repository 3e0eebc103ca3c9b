// GMD message files as UTF-8 text, one message per line, and back. Line breaks
// inside a message are written as the visible tokens "<\n>" and "<\r>".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "util/MemoryStream.h"

namespace korvath {

// Writes the message strings of the GMD in Stream to FileName, one per line.
// Stream's position on entry does not matter.
void ExportGMD(TMemoryStream& Stream, const std::string& FileName);
// The bytes of that text file.
TByteBuffer GMDToText(TMemoryStream& Stream);
// Writes into Dest (empty, at position 0) the GMD of Source with its strings
// replaced by the lines of FileName and StringBlockSize recomputed.
void ImportGMD(TMemoryStream& Source, TMemoryStream& Dest, const std::string& FileName);

// LF becomes "<\n>", then CR becomes "<\r>"; all other text stays as it is.
std::string EncodeLineBreaks(const std::string& Text);
// "<\n>" becomes LF, then "<\r>" becomes CR (case-sensitive).
std::string DecodeLineBreaks(const std::string& Text);

}  // namespace korvath
