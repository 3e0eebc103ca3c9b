/*
 * Lists an archive from a small read per entry, and inflates one entry fully when asked.
 * BrowseArchive keeps the opened archive beside its entries and adds one entry per table record
 * even when reading it fails, so one index serves both lists; PreviewEntry relies on that. Both
 * paths tell the kind with KindOf, the list from the first inflated piece and the preview from
 * everything it could inflate. FilterPatterns turns typed text into the patterns that EntryShown
 * tests, without touching the archive.
 */
#include "ops/Browse.h"

#include <algorithm>
#include <span>
#include <string_view>

#include "formats/EntryKinds.h"
#include "formats/Gmd.h"
#include "formats/Wave.h"
#include "ops/EntryPatterns.h"
#include "util/Compression.h"
#include "util/Error.h"
#include "util/Paths.h"

namespace korvath {

namespace {

// Enough of a stored stream to inflate the headers of every kind (a TEX's
// header and mip table, a GMD's counts, a WAVE's first chunks).
constexpr size_t kHeadStoredBytes = 4096;

const char* KindLabel(const EntryKind& kind) {
  const std::string_view name = kind.name;
  if (name == "TEX") return "texture";
  if (name == "GMD") return "messages";
  if (name == "RIFF") return "sound";
  return "file";
}

std::string Bytes(uint64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

// The kind, suffix and description from the first bytes of the content.
void Describe(std::span<const uint8_t> head, BrowsedEntry& entry) {
  const EntryKind& kind = KindOf(head);
  entry.kind = KindLabel(kind);
  entry.suffix = FileSuffix(kind, head);
  // A kind may have no describe function; the description then stays empty.
  if (kind.describe) entry.description = kind.describe(head);
}

// The first bytes of an entry's content, inflated from the start of its
// stored stream; fails when that cannot be read or inflated.
ByteBuffer Head(const OpenedArchive& archive, size_t i, ByteBuffer& stored) {
  const StoredRange range = archive.Stored(i);
  // A stored size of 10000 reads 4096 bytes, one of 300 reads 300. Cutting the stream short is
  // acceptable because only its first piece is taken and nobody asks whether it was complete.
  archive.Read({range.offset, std::min<uint64_t>(range.size, kHeadStoredBytes)}, stored);
  ByteBuffer head;
  InflateStream stream{std::span<const uint8_t>(stored)};
  const std::span<const uint8_t> first = stream.Next();
  // Copied into a buffer of its own, as the stream that gave the piece ends with this function.
  head.assign(first.begin(), first.end());
  return head;
}

}  // namespace

std::optional<BrowsedArchive> BrowseArchive(const std::string& path, Console& console, const RunSettings& settings) {
  std::optional<OpenedArchive> opened =
      OpenArchive(path, settings, "Browsing files in " + FilePart(path) + "...", console);
  if (!opened) return std::nullopt;
  BrowsedArchive browsed{.archive = std::move(*opened)};
  // Refers to the archive inside browsed, since opened has been moved from by now.
  const OpenedArchive& archive = browsed.archive;
  browsed.entries.reserve(archive.table.size());
  // One buffer for the stored bytes of all entries, handed to Head each time.
  ByteBuffer stored;
  for (size_t i = 0; i < archive.table.size(); ++i) {
    const ArcEntry& record = archive.table[i];
    BrowsedEntry entry{.name = record.name, .storedSize = record.zsize, .contentSize = ContentSizeHint(record)};
    try {
      Describe(Head(archive, i, stored), entry);
    } catch (const Error&) {  // outside the file, or damaged at its start
      entry.readable = false;
      // Kind and suffix come from an empty head here, replacing whatever a Describe that failed
      // midway had already set.
      Describe({}, entry);
    }
    browsed.entries.push_back(std::move(entry));
  }
  return browsed;
}

bool EntryShown(const BrowsedEntry& entry, const std::vector<std::string>& patterns) {
  return patterns.empty() || std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
           return MatchesPattern(pattern, entry.name) || MatchesPattern(pattern, entry.name + entry.suffix);
         });
}

// The text " a  bc " gives "a" (positions 1 to 2) and "bc" (4 to 6), and the trailing space ends
// the loop. Only a space separates words; a tab stays part of its word. A blank filter gives no
// patterns, which EntryShown takes as showing every entry.
std::vector<std::string> FilterPatterns(const std::string& filter) {
  std::vector<std::string> patterns;
  size_t at = 0;
  while (at < filter.size()) {
    const size_t start = filter.find_first_not_of(' ', at);
    if (start == std::string::npos) break;
    // For a last word with no space after it, find returns npos, and min turns that into the end
    // of the text.
    const size_t end = std::min(filter.find(' ', start), filter.size());
    patterns.push_back(filter.substr(start, end - start));
    at = end;
  }
  return patterns;
}

// The index is not checked, so it must be below entries.size(). Inflating and interpreting are
// guarded separately, so a failure in the first still lets the second work on what there is.
EntryPreview PreviewEntry(const BrowsedArchive& browsed, size_t i, const RunSettings& settings) {
  const OpenedArchive& archive = browsed.archive;
  const BrowsedEntry& entry = browsed.entries[i];
  EntryPreview preview;
  // A negative size in the record shows as 0 bytes; converted to unsigned as it is, it would
  // become a huge number.
  preview.properties = {"Entry: " + entry.name + entry.suffix, "Kind: " + entry.kind,
                        "Stored: " + Bytes(static_cast<uint64_t>(std::max<int64_t>(entry.storedSize, 0)))};
  // Declared outside the try, so that bytes inflated before a failure remain to be shown.
  ByteBuffer content;
  try {
    ByteBuffer stored;
    archive.Read(archive.Stored(i), stored);
    Inflater inflater;
    const Inflated inflated = inflater.Inflate(stored, content, ContentSizeHint(archive.table[i]),
                                               static_cast<size_t>(settings.convertLimit));
    if (inflated.tooLarge) preview.problem = "the content is larger than " + Bytes(settings.convertLimit);
  } catch (const Error& error) {
    preview.problem = error.what();
  }
  preview.properties.push_back("Content: " + Bytes(content.size()));
  const EntryKind& kind = KindOf(content);
  const std::string_view name = kind.name;
  try {
    if (name == "TEX") {
      if (std::string texture = DescribeTexture(content); !texture.empty())
        preview.properties.push_back("Texture: " + texture);
      // The move comes last because the size line and DescribeTexture above still need the
      // content.
      preview.texture = std::move(content);
    } else if (name == "GMD") {
      if (std::string count = DescribeMessages(content); !count.empty()) preview.properties.push_back(count);
      ByteBuffer text;
      BufferSink sink(text);
      GmdToText(content, sink);
      // Without the byte-order mark, one message a line.
      std::string_view lines(reinterpret_cast<const char*>(text.data()), text.size());
      if (lines.starts_with("\xEF\xBB\xBF")) lines.remove_prefix(3);
      // An upper bound, as the loop only drops characters: "a\r\nb" becomes "a\nb".
      preview.messages.reserve(lines.size());
      for (const char c : lines)
        if (c != '\r') preview.messages += c;
    } else if (name == "RIFF") {
      if (std::string sound = SoundDetails(content); !sound.empty()) preview.properties.push_back("Sound: " + sound);
    }
  } catch (const Error& error) {
    // A problem from the inflation is kept, since failing to interpret incomplete content may
    // merely follow from it.
    if (!preview.problem) preview.problem = error.what();
  }
  if (preview.problem) preview.properties.push_back("Damaged: " + *preview.problem);
  return preview;
}

}  // namespace korvath
