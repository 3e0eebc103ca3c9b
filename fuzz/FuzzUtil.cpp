/*
 * Gives the fuzz harnesses a place for files, a way to cut inputs into parts, and checks on the
 * results. FreshScratch keeps one folder for the whole process and empties it on each call, so
 * files made under an earlier call are gone after the next. A broken rule prints a line and
 * aborts, while ReadArchive throws on a damaged archive, which callers can catch with Succeeds.
 */
#include "FuzzUtil.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "util/Compression.h"
#include "util/Files.h"

namespace korvath::fuzz {

namespace fs = std::filesystem;

namespace {

// The folder of this process, removed with everything in it at exit.
struct ScratchRoot {
  // The process id keeps fuzzers running side by side out of each other's folders.
  std::string path = (fs::temp_directory_path() / ("korvath-fuzz-" + std::to_string(::getpid()))).string();
  ScratchRoot() { fs::create_directories(path); }
  ~ScratchRoot() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

}  // namespace

std::string FreshScratch() {
  // Made on the first call and destroyed at normal exit; std::abort skips the destructor, so a
  // broken rule leaves the folder's files on disk.
  static const ScratchRoot root;
  for (const auto& entry : fs::directory_iterator(root.path)) fs::remove_all(entry.path());
  return root.path;
}

// There is one part more than there are markers, so even an empty input gives one empty part and
// parts[0] exists. "A", marker, "B", marker gives "A", "B" and an empty part.
std::vector<Bytes> SplitParts(const uint8_t* data, size_t size) {
  std::vector<Bytes> parts;
  const uint8_t* end = data + size;
  for (const uint8_t* p = data;;) {
    const auto* hit = static_cast<const uint8_t*>(
        p == end ? nullptr : ::memmem(p, static_cast<size_t>(end - p), kPartMarker.data(), kPartMarker.size()));
    parts.emplace_back(p, hit ? hit : end);
    if (!hit) return parts;
    p = hit + kPartMarker.size();
  }
}

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, std::span<const uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> ListFiles(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  // A missing folder sets ec and gives an empty list.
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it); it.increment(ec))
    if (it->is_regular_file()) files.push_back(it->path().string());
  std::sort(files.begin(), files.end());
  return files;
}

void Require(bool rule, const char* message) {
  if (rule) return;
  std::fprintf(stderr, "Broken rule: %s\n", message);
  std::abort();
}

void RequireOnly(const std::string& folder, std::initializer_list<std::string_view> names) {
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::end(it); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (std::find(names.begin(), names.end(), name) == names.end()) {
      std::fprintf(stderr, "Broken rule: \"%s\" was written beside the output folder\n", it->path().c_str());
      std::abort();
    }
  }
}

std::vector<ArcEntry> ReadArchive(const std::string& path, std::vector<Bytes>* contents) {
  const ByteBuffer file = platform::LoadFile(path);
  const std::optional<int32_t> count = ReadArcHeader(file);
  if (!count) throw Error("not an ARC archive");
  std::vector<ArcEntry> table = ReadEntryTable(file, *count);
  Inflater inflater;
  for (const ArcEntry& entry : table) {
    // With null contents only the table is read, and damage inside an entry's stream goes
    // unnoticed.
    if (!contents) break;
    ByteBuffer content;
    const StoredRange stored = StoredRangeOf(entry, file.size());
    inflater.Inflate(std::span<const uint8_t>(file).subspan(stored.offset, stored.size), content);
    contents->emplace_back(content.begin(), content.end());
  }
  return table;
}

}  // namespace korvath::fuzz
