#include "util/Paths.h"

#include <algorithm>
#include <cstdint>

#include "util/DeviceNames.h"
#include "util/Error.h"
#include "util/Files.h"
#include "util/Process.h"
#include "util/Text.h"

namespace korvath {

namespace {

constexpr char kDelim = platform::kPathDelim;
// Absolute paths from this length on are refused unless extended-length, so
// that an exported folder tree also fits the classic Windows limit.
constexpr size_t kMaxPath = 248;
// The extended-length prefix \\?\, with its separators turned.
constexpr char kLongPrefixText[] = {kDelim, kDelim, '?', kDelim, '\0'};
constexpr std::string_view kLongPrefix = kLongPrefixText;

std::string ToPlatformDelims(std::string_view path) {
  std::string result(path);
  for (char& c : result)
    if (IsSeparator(c)) c = kDelim;
  return result;
}

void AppendDelim(std::string& path) {
  if (path.empty() || !IsSeparator(path.back())) path += kDelim;
}

// Length in UTF-16 code units, the measure of the path limit.
size_t Utf16Length(std::string_view text) {
  size_t n = 0;
  for (const char c : text) {
    const auto b = static_cast<uint8_t>(c);
    if ((b & 0xC0) != 0x80) n += b >= 0xF0 ? 2 : 1;
  }
  return n;
}

// A drive letter and its ":" at i.
bool IsDriveAt(std::string_view path, size_t i) {
  if (path.size() < i + 2 || path[i + 1] != ':') return false;
  const char letter = static_cast<char>(path[i] | 0x20);
  return letter >= 'a' && letter <= 'z';
}

// Characters that no file system of the targets takes in a path.
bool IsInvalidPathChar(char c) {
  const auto b = static_cast<uint8_t>(c);
  return b < 32 || c == '"' || c == '<' || c == '>' || c == '|';
}

// Refuses paths that would not work on every target. `given` is the folder as
// given, `path` its absolute form.
void CheckFolderPath(const std::string& given, const std::string& path) {
  const bool extended = path.starts_with(kLongPrefix);
  const size_t root = extended ? kLongPrefix.size() : 0;
  const bool drive = IsDriveAt(path, root);

  if (!extended && Utf16Length(path) >= kMaxPath) throw Error("The specified path is too long");
  for (size_t i = path.find(':'); i != std::string::npos; i = path.find(':', i + 1))
    if (!(drive && i == root + 1)) throw Error("The path format is not supported");
  for (const char c : path)
    if (IsInvalidPathChar(c)) throw Error("Invalid characters in path");
#ifdef _WIN32
  if (drive && !platform::DirectoryExists(path.substr(0, root + 2) + kDelim))
    throw Error("The drive cannot be found");
  // A folder cannot have a device's name: the system would open the device.
  // The absolute form has lost the name (it is \\.\<device>), so the folder is
  // found in the path as given and its parent made absolute.
  if (const size_t device = DeviceLevelAt(given); device != std::string::npos) {
    const std::string level = given.substr(device, given.find(kDelim, device) - device);
    std::string parent = platform::AbsolutePath(device == 0 ? std::string(".") : given.substr(0, device));
    AppendDelim(parent);
    throw Error("Cannot create folder \"" + parent + level + "\". \"" + level + "\" names a device on Windows");
  }
#else
  (void)given;  // no device names here
  // A POSIX system has no drive letters, so none names an existing drive.
  if (drive) throw Error("The drive cannot be found");
#endif
}

// The levels of a relative folder, each followed by the platform's separator,
// with no empty level: the key under which a held folder is remembered.
std::string Levels(std::string_view relative) {
  std::string levels;
  for (size_t start = 0; start < relative.size();) {
    const size_t end = std::min(relative.find_first_of("\\/", start), relative.size());
    if (end > start) {
      levels += relative.substr(start, end - start);
      levels += kDelim;
    }
    start = end + 1;
  }
  return levels;
}

template <typename F>
void ForEachLevel(const std::string& levels, F&& f) {
  for (size_t start = 0; start < levels.size();) {
    const size_t end = levels.find(kDelim, start);
    f(levels.substr(start, end - start));
    start = end + 1;
  }
}

// The folders held open for a run, the last used first: no more than a few,
// so that a tree of any number of folders holds few files open.
using RecentFolders = std::vector<std::pair<std::string, platform::HeldFolder>>;
constexpr size_t kRecentFolders = 8;

platform::HeldFolder RecentFolder(RecentFolders& recent, const std::string& key) {
  for (auto it = recent.begin(); it != recent.end(); ++it)
    if (it->first == key) {
      std::rotate(recent.begin(), it, it + 1);
      return recent.front().second;
    }
  return nullptr;
}

void KeepRecent(RecentFolders& recent, const std::string& key, const platform::HeldFolder& folder) {
  if (RecentFolder(recent, key)) return;
  recent.insert(recent.begin(), {key, folder});
  if (recent.size() > kRecentFolders) recent.pop_back();
}

}  // namespace

std::string FolderPart(std::string_view path) {
  const size_t i = path.find_last_of("\\/:");
  return i == std::string_view::npos ? std::string() : std::string(path.substr(0, i + 1));
}

std::string FilePart(std::string_view path) {
  const size_t i = path.find_last_of("\\/:");
  return std::string(i == std::string_view::npos ? path : path.substr(i + 1));
}

std::string FolderName(std::string_view folder) {
  std::string_view trimmed = folder;
  while (!trimmed.empty() && IsSeparator(trimmed.back())) trimmed.remove_suffix(1);
  const std::string name = FilePart(trimmed);
  return name.empty() ? std::string(folder) : name;
}

OutputFolders::OutputFolders(const std::string& base) : base_(ToPlatformDelims(base)) {
#ifndef _WIN32
  currentFolder_ = platform::AbsolutePath(".");
  currentFolder_.pop_back();  // the "." after the separator
#endif
}

platform::HeldFolder OutputFolders::Make(const std::string& part1, const std::string& part2,
                                         const std::string& part3, const std::string& part4) {
  std::string result = base_;
  Force(result);
  AppendDelim(result);
  std::lock_guard lock(mutex_);
  platform::HeldFolder at = Base();
  std::string relative;
  for (const std::string* part : {&part1, &part2, &part3, &part4}) {
    if (part->empty()) continue;
    result += ToPlatformDelims(*part);
    if (const std::string path = Absolute(result); !made_.contains(path)) {
      CheckFolderPath(result, path);
      made_.insert(path);
    }
    AppendDelim(result);
    ForEachLevel(Levels(*part), [&](const std::string& level) {
      relative += level;
      relative += kDelim;
      if (platform::HeldFolder known = Remembered(relative)) {
        at = std::move(known);
        return;
      }
      platform::HeldFolder next = at->Child(level);
      if (!next) {
        const int error = at->MakeFolder(level);
        next = at->Child(level);  // made, or made by another program meanwhile
        if (!next) {
          std::string levelPath = base_;
          AppendDelim(levelPath);
          throw Error("Cannot create folder \"" + Absolute(levelPath + relative.substr(0, relative.size() - 1)) +
                      "\". " + platform::SystemErrorText(error));
        }
      }
      at = std::move(next);
      Remember(relative, at);
    });
  }
  return at;
}

platform::HeldFolder OutputFolders::Find(const std::string& part) {
  const std::string relative = Levels(part);
  platform::HeldFolder base;
  {
    std::lock_guard lock(mutex_);
    if (platform::HeldFolder known = Remembered(relative)) return known;
    if (!baseFolder_) return nullptr;  // made in the first entry's turn
    base = baseFolder_;
  }
  platform::HeldFolder found = base->FolderBelow(relative);
  if (!found) return nullptr;
  std::lock_guard lock(mutex_);
  Remember(relative, found);
  return found;
}

bool OutputFolders::HoldBase() {
  Make();
  std::lock_guard lock(mutex_);
  return Base()->HoldForThisProcess();
}

platform::HeldFolder OutputFolders::Base() {
  if (!baseFolder_) baseFolder_ = platform::Folder::Open(base_);
  return baseFolder_;
}

platform::HeldFolder OutputFolders::Remembered(const std::string& relative) {
  if (relative.empty()) return baseFolder_;
  return RecentFolder(recent_, relative);
}

void OutputFolders::Remember(const std::string& relative, const platform::HeldFolder& folder) {
  if (!relative.empty()) KeepRecent(recent_, relative, folder);
}

std::string OutputFolders::Absolute(const std::string& path) const {
#ifdef _WIN32
  // The system resolves "." and ".." levels and trailing dots the way it will
  // when the folder is made.
  return platform::AbsolutePath(path);
#else
  return !path.empty() && path[0] == '/' ? path : currentFolder_ + path;
#endif
}

// Creates the base folder and every missing parent, from the root down, as
// the path leads; a level made or found before is not looked at again.
void OutputFolders::Force(const std::string& folder) {
  if (TrimControl(folder).empty()) throw Error("Invalid characters in path");
  const std::string path = Absolute(folder);
  if (made_.contains(path)) return;
  CheckFolderPath(folder, path);
  // A level that cannot be made only matters when no level below it exists
  // or is made: the first levels of a share (\\server) or of an extended-length
  // path (\\?\C:) are no folders that could be made, yet the folders below
  // them are.
  const size_t root = path.starts_with(kLongPrefix) ? kLongPrefix.size() : 0;
  std::string failed;
  int failure = 0;
  for (size_t i = path.find(kDelim, root + 1);; i = path.find(kDelim, i + 1)) {
    const std::string level = path.substr(0, i);
    if (!level.empty() && !IsSeparator(level.back())) {
      int error = 0;
      if (made_.contains(level) || platform::DirectoryExists(level) ||
          (error = platform::CreateDirectory(level)) == 0 ||
          platform::DirectoryExists(level)) {  // made by another program meanwhile
        made_.insert(level);
        failed.clear();
      } else if (failed.empty()) {
        failed = level;
        failure = error;
      }
    }
    if (i == std::string::npos) break;
  }
  if (!failed.empty())
    throw Error("Cannot create folder \"" + failed + "\". " + platform::SystemErrorText(failure));
  made_.insert(path);
}

std::string LinkError(const std::string& link) {
#ifdef _WIN32
  const char* what = "a link or junction";
#else
  const char* what = "a symbolic link";
#endif
  return "\"" + link + "\" is " + what + " inside the folder, which the program does not follow; remove it or use another folder";
}

InputFolder::InputFolder(const std::string& folder) : folder_(ToPlatformDelims(folder)) { AppendDelim(folder_); }

FoundFile InputFolder::FindFile(const std::string& path) {
  using Kind = platform::PathInfo::Kind;
  const std::string relative = path.substr(folder_.size());
  const size_t split = relative.find_last_of("\\/") + 1;  // 0 when the file lies in the folder itself
  const std::string levels = Levels(relative.substr(0, split)), name = relative.substr(split);
  platform::HeldFolder root, folder;
  {
    std::lock_guard lock(mutex_);
    if (!root_) root_ = platform::Folder::Open(folder_);
    root = root_;
    folder = levels.empty() ? root_ : RecentFolder(recent_, levels);
  }
  if (!folder) {
    folder = root->FolderBelow(levels);
    if (!folder) return {};  // a level is missing or no folder
    std::lock_guard lock(mutex_);
    KeepRecent(recent_, levels, folder);
  }
  const platform::PathInfo file = folder->InfoOf(name);
  switch (file.kind) {
    case Kind::Missing:
      return {};
    case Kind::File:
      return {file, {}, folder, name};
    case Kind::Folder:
      return {{}, "it is a folder, not a file"};
    case Kind::Other:
      return {{}, "it is not a regular file"};
    case Kind::Link:
      break;
  }
  // A link made by the user, as in a mod folder built from links: read what
  // it leads to when that is a regular file.
  const platform::PathInfo target = folder->TargetInfoOf(name);
  if (target.kind == Kind::File) return {target, {}, folder, name};
  return {{}, target.kind == Kind::Folder ? "it is a link to a folder, not a file"
                                          : "it is a link that leads to no regular file"};
}

void CheckEntryFile(const std::string& name, const std::string& suffix) {
  const std::string file = name + suffix;
  for (size_t start = 0; start <= file.size();) {
    const size_t end = std::min(file.find_first_of("\\/", start), file.size());
    const std::string_view level = std::string_view(file).substr(start, end - start);
    if (level == "." || level == "..")
      throw Error("Refused entry name \"" + name + "\": its file \"" + file + "\" has a \"" + std::string(level) +
                  "\" level, which names a folder rather than a file of its own");
#ifdef _WIN32
    if (!level.empty() && (level.back() == '.' || level.back() == ' '))
      throw Error("Refused entry name \"" + name + "\": the level \"" + std::string(level) + "\" of its file \"" +
                  file + "\" ends in a dot or a space, which Windows drops from names");
#endif
    start = end + 1;
  }
}

std::string JoinEntryPath(const std::string& folder, const std::string& name) {
  std::string path = folder;
  AppendDelim(path);
  return ToPlatformDelims(path + name);
}

}  // namespace korvath
