// GMD message files as UTF-8 text, one message per line, and back. Line breaks
// inside a message are written as the visible tokens "<\n>" and "<\r>".
#pragma once

#include <cstdint>
#include <span>

#include "util/ByteBuffer.h"

namespace korvath {

// The text file of a GMD: a UTF-8 byte-order mark, then every message string
// followed by CR LF.
ByteBuffer GmdToText(std::span<const uint8_t> gmd);
// The GMD with its strings replaced by the first StringCount lines of the text
// file and StringBlockSize recomputed; everything before the strings stays.
ByteBuffer GmdFromText(std::span<const uint8_t> gmd, std::span<const uint8_t> textFile);

}  // namespace korvath
