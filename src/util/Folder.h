// A folder held open for a run: what lies below it is reached through it, one
// level at a time, so that a level that another program swaps for a link
// while the run goes on leads nowhere outside. Folder.cpp (POSIX: the
// descriptor, with openat and no link followed) and Folder_win.cpp (Windows:
// the handle of every level, opened on the level itself, never on what a
// junction leads to, and held without delete sharing, so that no level can be
// renamed or replaced while it is held) hold the system calls.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/Files.h"

namespace korvath::platform {

class Folder;
using HeldFolder = std::shared_ptr<const Folder>;

class Folder : public std::enable_shared_from_this<Folder> {
 public:
  // The folder at path, which may be reached through links. Fails with:
  // Cannot open folder "<path>". <reason>
  static HeldFolder Open(const std::string& path);
  // The same, or nothing, with the system's error number in error.
  static HeldFolder TryOpen(const std::string& path, int& error);
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  // Its path, ending with a separator, as the messages name what is in it.
  const std::string& Path() const { return path_; }
  FileId Id() const { return id_; }

  // The folder `name` (one level) in it; nothing when there is none or it is
  // no folder. A link (on Windows also a junction) is not followed: it fails
  // with LinkError. ".." or a name of several levels, which would lead out
  // of it, fails too. Another failure to open it:
  // Cannot open folder "<path>". <reason>
  HeldFolder Child(const std::string& name) const;
  // Makes the folder `name` in it: 0, or the system's error number.
  int MakeFolder(const std::string& name) const;
  // The folder at `relative` below it ("/" or "\" between levels), reached
  // level by level with no link followed; nothing when a level is missing or
  // no folder. It holds only the handles it needs at once (on Windows, the
  // levels on its way).
  HeldFolder FolderBelow(const std::string& relative) const;

  // What `name` in it is, a link taken as it is.
  PathInfo InfoOf(const std::string& name) const;
  // What `name` in it leads to, a link followed.
  PathInfo TargetInfoOf(const std::string& name) const;

  struct Listed {
    std::string name;
    PathInfo::Kind kind;  // a link as Link
  };
  // Everything in it but "." and "..". Fails with:
  // Cannot read folder "<path>". <reason>
  std::vector<Listed> List() const;

  // Holds the folder for this process alone, until the process ends or the
  // folder object goes: false when another process holds it.
  bool HoldForThisProcess() const;

#ifdef _WIN32
  void* Handle() const { return handle_; }
#else
  int Descriptor() const { return fd_; }
#endif

 private:
  // The folder once more, for a caller that holds it apart from this one.
  HeldFolder Again() const;
#ifdef _WIN32
  Folder(std::string path, void* handle, FileId id, HeldFolder parent);
  void* handle_;
  HeldFolder parent_;  // held, so that no level above can be swapped
  mutable void* hold_ = nullptr;           // the named mutex of HoldForThisProcess
#else
  Folder(std::string path, int fd, FileId id);
  int fd_;
#endif
  std::string path_;
  FileId id_;
};

}  // namespace korvath::platform
