#include "ops/OpenArchive.h"

#include "util/Error.h"

namespace korvath {

std::optional<OpenedArchive> OpenArchive(const std::string& path, const std::string& announcement,
                                         Console& console) {
  OpenedArchive archive;
  archive.file = platform::MapFile(path);
  archive.bytes = archive.file->Bytes();
  console.WriteLine(announcement);
  console.WriteLine("");

  const std::optional<int32_t> count = ReadArcHeader(archive.bytes);
  if (!count) {
    console.WriteLine("This is not a valid ARC file. Aborting...");
    return std::nullopt;
  }
  console.WriteLine("File Count: " + std::to_string(*count));
  console.WriteLine("");
  archive.table = ReadEntryTable(archive.bytes, *count);
  return archive;
}

EntryContent InflateEntry(Inflater& inflater, const OpenedArchive& archive, size_t i, ByteBuffer reuse) {
  const ArcEntry& entry = archive.table[i];
  const std::span<const uint8_t> stored = StoredStream(archive.bytes, entry);
  EntryContent content;
  content.bytes = std::move(reuse);
  content.bytes.clear();
  try {
    const Inflated inflated = inflater.Inflate(stored, content.bytes, ContentSizeHint(entry));
    content.storedStreamReusable = inflated.complete && inflated.consumed == stored.size() && entry.zsize > 0;
  } catch (const Error&) {
    content.inflateError = std::current_exception();
  }
  return content;
}

}  // namespace korvath
