// What the fuzz harnesses share: a scratch folder, a console that discards
// everything, inputs cut into parts, and checks that abort on a broken rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "formats/Arc.h"
#include "ops/Console.h"
#include "util/Error.h"

namespace korvath::fuzz {

using Bytes = std::vector<uint8_t>;

class QuietConsole : public Console {
 public:
  void WriteLine(std::string_view) override {}
  void WriteError(std::string_view) override {}
  std::string ReadLine() override { return {}; }
  void ShowMessage(std::string_view) override {}
};

// An empty folder of this process below the temporary folder; emptied on every
// call, removed at exit.
std::string FreshScratch();

// The input cut at every kPartMarker: the first part, then the others in order.
inline constexpr std::string_view kPartMarker{"\0KVP", 4};
std::vector<Bytes> SplitParts(const uint8_t* data, size_t size);

Bytes ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, std::span<const uint8_t> bytes);
// Regular files below a folder, full paths, sorted.
std::vector<std::string> ListFiles(const std::string& folder);

// Runs f; false when it failed with the program's own error.
template <typename F>
bool Succeeds(F f) {
  try {
    f();
    return true;
  } catch (const Error&) {
    return false;
  }
}

// Aborts with the message when the rule does not hold, so that the fuzzer
// keeps the input.
void Require(bool rule, const char* message);
// Aborts when the folder, if it exists, holds anything but these names: the
// check that nothing was written beside the output folder.
void RequireOnly(const std::string& folder, std::initializer_list<std::string_view> names);

// The entry table of an archive file and, when asked for, every entry
// inflated; fails with the program's own error where the archive is damaged.
std::vector<ArcEntry> ReadArchive(const std::string& path, std::vector<Bytes>* contents);

}  // namespace korvath::fuzz
