// Whether a file holds given bytes: the bytes are written to a sink that reads
// the file alongside and compares, so that neither side is ever held whole.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "util/ByteSink.h"
#include "util/Files.h"

namespace korvath {

class FileComparison final : public ByteSink {
 public:
  // The file `name` in the folder, of the size it had when it was found: no
  // more is read. A link is followed only when followLink says so. Fails as
  // platform::FileReader does.
  FileComparison(const platform::Folder& folder, const std::string& name, bool followLink, uint64_t size)
      : file_(folder, name, followLink), left_(size) {}

  using ByteSink::Write;
  void Write(std::span<const uint8_t> bytes) override;
  // Whether everything written so far is the whole file.
  bool Same() const { return !differs_ && left_ == 0; }

 private:
  platform::FileReader file_;
  uint64_t left_;  // of the file, not yet compared
  bool differs_ = false;
  ByteBuffer piece_;  // read from the file, compared up to at_
  size_t at_ = 0;
};

}  // namespace korvath
