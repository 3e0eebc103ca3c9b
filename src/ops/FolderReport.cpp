#include "ops/FolderReport.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unordered_map>

#include "util/Error.h"
#include "util/Files.h"
#include "util/Folder.h"
#include "util/Paths.h"

namespace korvath {

namespace {

namespace fs = std::filesystem;

// std::filesystem takes and gives UTF-8 only as char8_t text: plain char text
// would be read in the ANSI code page on Windows.
fs::path FsPath(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The path without the last extension of its file part ("a/b.png" -> "a/b");
// the path itself when that has none.
std::string WithoutExtension(const std::string& path) {
  const size_t file = path.find_last_of("\\/") + 1;  // 0 when there is no separator
  const size_t dot = path.rfind('.');
  return dot != std::string::npos && dot > file ? path.substr(0, dot) : path;
}

constexpr size_t kNoEntry = static_cast<size_t>(-1);

// The form in which the file system compares two paths, also when one is
// given relative to the working folder and the other absolute. The working
// folder is looked up once, not for every file.
class PathKeys {
 public:
  PathKeys() : current_(platform::AbsolutePath(".")) { current_.pop_back(); }  // the "." after the separator
  std::string operator()(const std::string& path) const {
#ifdef _WIN32
    return platform::FileSystemKey(path);  // made absolute by the system
#else
    return platform::FileSystemKey(!path.empty() && path[0] == '/' ? path : current_ + path);
#endif
  }

 private:
  std::string current_;
};

// Every regular file below the folder (a link to one counted as one), its
// path the folder's joined with its own. Links to folders are not followed.
// One folder is held open at a time beside the root, however deep the tree;
// a folder that cannot be read is named in a warning, and what it holds is
// not looked at.
std::vector<std::string> FilesBelow(const std::string& root, Console& console) {
  using Kind = platform::PathInfo::Kind;
  std::vector<std::string> files;
  if (!platform::DirectoryExists(root)) return files;  // an archive without entries needs none
  std::vector<std::string> pending{""};  // relative folders, each with its final separator
  platform::HeldFolder top;
  try {
    top = platform::Folder::Open(root);
  } catch (const Error& e) {
    console.WriteError("Warning: " + std::string(e.what()) + "; the files in it were not checked");
    return files;
  }
  while (!pending.empty()) {
    const std::string relative = std::move(pending.back());
    pending.pop_back();
    try {
      const platform::HeldFolder folder = relative.empty() ? top : top->FolderBelow(relative);
      if (!folder) continue;  // removed meanwhile
      for (const platform::Folder::Listed& item : folder->List()) {
        const bool file = item.kind == Kind::File ||
                          (item.kind == Kind::Link && folder->TargetInfoOf(item.name).kind == Kind::File);
        if (file) files.push_back(root + relative + item.name);
        if (item.kind == Kind::Folder) pending.push_back(relative + item.name + platform::kPathDelim);
      }
    } catch (const Error& e) {
      console.WriteError("Warning: " + std::string(e.what()) + "; the files in it were not checked");
    }
  }
  return files;
}

}  // namespace

std::string ShownPath(const std::string& path) {
  fs::path shown = FsPath(platform::AbsolutePath(path)).lexically_normal();
  if (!shown.has_filename() && shown.has_relative_path()) shown = shown.parent_path();
  return Utf8(shown);
}

std::string ShownFolder(const std::string& folder) {
  // A folder's "\" and "/" both separate levels, on every platform.
  return ShownPath(JoinEntryPath(folder, ""));
}

void CheckImportFolder(const std::string& folder) {
  const std::string path = JoinEntryPath(folder, "");
  if (platform::DirectoryExists(path)) return;
  const std::string what = platform::FileExists(folder) ? "it is a file, not a folder" : "no such folder";
  throw Error("Cannot import from \"" + ShownFolder(folder) + "\": " + what +
              ". Give the folder that the export wrote the files to");
}

void WarnAboutStrayFiles(const std::string& folder, const std::vector<EntryFile>& entries,
                         const std::vector<std::string>& ignored, Console& console) {
  // Files by the key under which the file system compares them: the entry
  // that takes each, and the entry whose file has the same name up to its
  // extension.
  const PathKeys Key;
  std::unordered_map<std::string, size_t> taken, byStem;
  for (size_t i = 0; i < entries.size(); ++i) {
    taken.emplace(Key(entries[i].path), i);
    byStem.emplace(Key(WithoutExtension(entries[i].path)), i);
  }
  for (const std::string& path : ignored) taken.emplace(Key(path), kNoEntry);

  std::vector<std::string> stray;
  for (std::string& path : FilesBelow(JoinEntryPath(folder, ""), console))
    if (!taken.contains(Key(path))) stray.push_back(std::move(path));
  std::sort(stray.begin(), stray.end());

  for (const std::string& path : stray) {
    std::string line = "Warning: \"" + path + "\" was left out: no entry of the archive takes a file of this name";
    // "icons_BM.png" beside "icons_BM.dds", or a backup "msg.txt.bak".
    const std::string stemKey = Key(WithoutExtension(path));
    size_t entry = kNoEntry;
    if (const auto match = byStem.find(stemKey); match != byStem.end()) {
      entry = match->second;
    } else if (const auto file = taken.find(stemKey); file != taken.end()) {
      entry = file->second;
    }
    if (entry != kNoEntry)
      line += "; to replace entry \"" + entries[entry].name + "\", save it as \"" + FilePart(entries[entry].path) +
              "\"";
    console.WriteError(line);
  }
}

}  // namespace korvath
