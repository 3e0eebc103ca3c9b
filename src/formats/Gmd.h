// GMD message files as UTF-8 text, one message per line, and back. Line breaks
// inside a message are written as the visible tokens "<\n>" and "<\r>".
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "util/ByteBuffer.h"
#include "util/ByteSink.h"

namespace korvath {

// A GMD is smaller than this: an entry's record tells sizes below 512 MiB.
inline constexpr uint64_t kGmdSizeLimit = uint64_t{512} << 20;

// Writes the text file of a GMD to `out`: a UTF-8 byte-order mark, then every
// message string followed by CR LF. The text goes out in blocks as it is
// made, never whole; a message that is not UTF-8 fails part way, with the
// lines before it possibly written.
void GmdToText(std::span<const uint8_t> gmd, ByteSink& out);
// The GMD with its strings replaced by the lines of the text file, one message
// a line, and StringBlockSize recomputed; everything before the strings and
// after the last one stays. A line that is what the export writes for its
// message keeps the message's stored bytes, and a GMD whose lines are all
// unedited comes back as it is stored. Empty lines after the last message
// are ignored, and lines missing at the end stand for empty messages; any
// other difference in the count of lines fails with a message naming textName
// and, found as a line diff finds them, the lines added and the messages
// whose lines are missing. A UTF-16 file without a byte-order mark is refused,
// and so is a text that makes a GMD of sizeLimit bytes or more: refused from
// what its lines come to, before any of them is decoded. The text costs its
// bytes and the new GMD, decoded straight into it.
ByteBuffer GmdFromText(std::span<const uint8_t> gmd, std::span<const uint8_t> textFile, const std::string& textName,
                       uint64_t sizeLimit = kGmdSizeLimit);

// The count of messages, from the header's StringCount, for a list: "12
// messages" (a negative count is none, as the export takes it). Empty when the
// GMD ends before the count; never fails.
std::string DescribeMessages(std::span<const uint8_t> gmd);

}  // namespace korvath
