// Files written under a temporary name and renamed into place when complete,
// and the list of their temporary files, which the program's stop handler
// (app/StopCleanup.h) clears when the process is stopped. TempFiles.cpp
// (POSIX) and TempFiles_win.cpp (Windows) hold the system calls;
// TempFileTable.h the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "util/ByteSink.h"
#include "util/Error.h"
#include "util/Files.h"
#include "util/Folder.h"

namespace korvath {

namespace platform {

// What a writer's temporary file adds to the target's name.
inline constexpr const char* kTempSuffix = ".korvath-tmp";
// A file written piece by piece to a temporary file beside it, in the folder
// that the writer holds, named as the target followed by kTempSuffix, which is
// renamed over the target only by Commit. The writer holds the temporary file locked (on Windows, open without
// sharing) until it is renamed: a file of that name that nobody holds was left
// by a run that was cut off and is replaced; one that another run holds fails
// the writer (kHeldByAnotherRun), so that no run removes, renames or writes
// over another's file. Something else of that name that no run left (a folder,
// another user's file) makes the writer take a unique name. A failure never
// leaves a half-written file in place of an earlier one, and a writer dropped
// without Commit removes its temporary file, as does a stop of the process
// (RemoveTempFilesForStop). The first failure (creating, writing,
// closing or renaming) is kept and thrown by Commit, so that it is reported
// where one save of the whole file would report it:
// Cannot create file "<path>". <reason>
// As a ByteSink, it is where the formats write a file's bytes.
class FileWriter final : public RewritableSink {
 public:
  // With a unique name, the temporary file is "korvath-<random>" followed by
  // kTempSuffix in the target's folder, for a target whose own temporary name
  // another writer holds.
  enum class TempName { Beside, Unique };
  // The file `name` in the folder, which the writer holds until it goes.
  FileWriter(HeldFolder folder, const std::string& name, TempName tempName = TempName::Beside);
  // The file at path, its folder reached as the path leads.
  explicit FileWriter(const std::string& path, TempName name = TempName::Beside);
  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  // Adds bytes at the end.
  void Write(const void* data, size_t size);
  void Write(std::span<const uint8_t> bytes) override { Write(bytes.data(), bytes.size()); }
  using ByteSink::Write;
  // Writes over bytes written before.
  void WriteAt(uint64_t offset, const void* data, size_t size);
  void WriteAt(uint64_t offset, std::span<const uint8_t> bytes) override { WriteAt(offset, bytes.data(), bytes.size()); }
  // The size of the file as written so far (also after a failure).
  uint64_t Size() const { return size_; }
  // A failure is kept for Commit to throw.
  bool Failed() const { return failure_.has_value(); }
  // The file being written, which keeps its identity when it is renamed.
  std::optional<FileId> Id() const;
  void Commit();

 private:
  // Keeps the first failure: the system's error number, or a reason of the
  // program's own.
  void Fail(int systemError);
  void Fail(const std::string& reason);
  void Close();

  // Makes and locks a temporary file, beside the target or of a unique name.
  void OpenTempName(TempName tempName);
  // Makes and locks the temporary file; false, with nothing kept, when its
  // name is too long for the file system or something else has it.
  bool OpenTemp(const std::string& temp);

  // The temporary file's place in the list that a stop clears, given back
  // when the writer goes, also when its constructor throws.
  class Listing {
   public:
    Listing() = default;
    ~Listing() { Drop(); }
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;
    // Lists the path, before its file exists; without room in the list the
    // writer still works, and only a stop would leave its file. It throws
    // nothing, as the writer calls it while it counts as making a file, which
    // a stop waits for.
#ifdef _WIN32
    void Take(const std::wstring& temp) noexcept;
#else
    void Take(int folder, const std::string& temp) noexcept;
#endif
    void Drop() noexcept;

   private:
    int slot_ = -1;
  };

  HeldFolder folder_;  // open while the temporary file is listed: declared before the listing
  std::string path_, name_, temp_;
  Listing listing_;
  uint64_t size_ = 0;
  std::optional<Error> failure_;
  bool tempExists_ = false;  // the temporary file is on disk, not yet renamed
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
  FileId id_;  // the temporary file's, taken when it was made
#endif
};

// The text of a writer's failure when another run holds its temporary file.
inline constexpr const char* kHeldByAnotherRunText =
    "Another run of the program is writing this file; wait until it has finished, then try again";

// For the program's stop handler: removes the temporary files of the writers
// that are open and keeps new ones from being made, since the process ends
// right after. It takes no lock and only removes files, so a signal handler may
// call it, but it waits for writers in the middle of making their file: it must
// not interrupt one on its own thread (the program takes the stop signals on a
// thread of its own, which makes no files).
void RemoveTempFilesForStop() noexcept;
// Creates or replaces the file with these bytes, through a FileWriter.
void SaveFile(const std::string& path, const void* data, size_t size,
              FileWriter::TempName name = FileWriter::TempName::Beside);

}  // namespace platform
}  // namespace korvath
