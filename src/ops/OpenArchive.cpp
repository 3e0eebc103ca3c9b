#include "ops/OpenArchive.h"

#include <algorithm>

#include "ops/EntryPatterns.h"
#include "util/Error.h"

namespace korvath {

namespace {

// A stored stream that a rebuild may take over as it is: one whole, sound zlib
// stream of exactly ZSize bytes.
bool IsReusableStream(bool complete, size_t consumed, std::span<const uint8_t> stored, int32_t zsize) {
  return complete && consumed == stored.size() && zsize > 0;
}

// No entry matched any pattern: nothing would be written, which must not pass
// as success.
std::string NoMatchMessage(const std::string& path, const std::vector<std::string>& patterns) {
  std::string quoted;
  for (size_t k = 0; k < patterns.size(); ++k)
    quoted += (k == 0 ? "" : k + 1 == patterns.size() ? " or " : ", ") + ("\"" + patterns[k] + "\"");
  return "No entry of \"" + path + "\" matches " + quoted + "; -l <File.arc> lists the entries";
}

}  // namespace

std::optional<OpenedArchive> OpenArchive(const std::string& path, const std::string& announcement,
                                         Console& console, const std::vector<std::string>& patterns) {
  OpenedArchive archive;
  archive.file = platform::MapFile(path);
  archive.id = platform::FileIdOf(path);
  archive.bytes = archive.file->Bytes();
  console.WriteLine(announcement);
  console.WriteLine("");

  std::optional<int32_t> count;
  try {
    count = ReadArcHeader(archive.bytes);
  } catch (const Error&) {
    // The file ends before the magic, the version or the count.
    throw Error("\"" + path + "\" is not an ARC archive: it holds " + std::to_string(archive.bytes.size()) +
                (archive.bytes.size() == 1 ? " byte" : " bytes") + ", fewer than the " +
                std::to_string(kArcHeaderSize) + " of the header");
  }
  if (!count) {
    console.WriteLine("This is not a valid ARC file. Aborting...");
    console.WriteLine("\"" + path + "\" " + ArcRefusalReason(archive.bytes) + ".");
    return std::nullopt;
  }
  if (patterns.empty() || *count < 0) {
    console.WriteLine("File Count: " + std::to_string(*count));
    console.WriteLine("");
    archive.table = ReadEntryTable(archive.bytes, *count);
    return archive;
  }
  std::vector<ArcEntry> table = ReadEntryTable(archive.bytes, *count);
  const ChosenEntries chosen = ChooseEntries(archive.bytes, table, patterns);
  console.WriteLine("File Count: " + std::to_string(chosen.entries.size()) + " of " + std::to_string(*count));
  console.WriteLine("");
  if (chosen.entries.empty()) throw Error(NoMatchMessage(path, patterns));
  for (const std::string& pattern : chosen.unmatched)
    console.WriteError("Warning: No entry matches the pattern \"" + pattern + "\"");
  for (const size_t i : chosen.entries) archive.table.push_back(std::move(table[i]));
  return archive;
}

EntryContent InflateEntry(Inflater& inflater, const OpenedArchive& archive, size_t i, ByteBuffer reuse) {
  const ArcEntry& entry = archive.table[i];
  const std::span<const uint8_t> stored = StoredStream(archive.bytes, entry);
  EntryContent content;
  content.bytes = std::move(reuse);
  content.bytes.clear();
  try {
    const Inflated inflated = inflater.Inflate(stored, content.bytes, ContentSizeHint(entry), kLargeContent);
    content.large = inflated.tooLarge;
    content.storedStreamReusable = IsReusableStream(inflated.complete, inflated.consumed, stored, entry.zsize);
  } catch (const Error&) {
    content.inflateError = std::current_exception();
  }
  return content;
}

LargeEntry::LargeEntry(const OpenedArchive& archive, size_t i)
    : stored_(StoredStream(archive.bytes, archive.table[i])),
      zsize_(archive.table[i].zsize),
      in_(stored_) {
  const std::span<const uint8_t> first = Next();
  head_.assign(first.begin(), first.end());
}

std::span<const uint8_t> LargeEntry::Next() {
  if (error_) return {};
  try {
    return in_.Next();
  } catch (const Error&) {
    error_ = std::current_exception();
    return {};
  }
}

void LargeEntry::Finish() {
  reusable_ = !error_ && IsReusableStream(in_.Complete(), in_.Consumed(), stored_, zsize_);
}

std::optional<ByteBuffer> LargeEntry::Whole(uint64_t limit) {
  // Counted first, so that the buffer is made once, at its size.
  for (std::span<const uint8_t> piece = head_; !piece.empty(); piece = Next()) {
    size_ += piece.size();
    if (size_ >= limit) return std::nullopt;
  }
  Finish();
  ByteBuffer content(static_cast<size_t>(size_));
  InflateStream again(stored_);
  try {
    for (size_t filled = 0; filled < content.size();) {
      const std::span<const uint8_t> piece = again.Next();
      if (piece.empty()) break;
      const size_t n = std::min(piece.size(), content.size() - filled);
      std::copy_n(piece.begin(), n, content.begin() + static_cast<std::ptrdiff_t>(filled));
      filled += n;
    }
  } catch (const Error&) {
    // The same error as in the count, kept there.
  }
  return content;
}

}  // namespace korvath
