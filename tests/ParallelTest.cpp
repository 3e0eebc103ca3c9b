// The operations give the same lines, files and archive with any number of
// workers, also when an entry in the middle fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "TestUtil.h"
#include "ops/Operations.h"

namespace korvath {
namespace {

namespace fs = std::filesystem;
using test::ArcEntrySpec;
using test::Bytes;

// What one run leaves: its console lines and messages, and every file below the folder.
struct Outcome {
  bool completed = false;
  std::vector<std::string> lines, messages;
  std::map<std::string, Bytes> files;
  bool operator==(const Outcome&) const = default;
};

// A TEX with an unknown format code, which shows a message on export.
Bytes UnknownTex() { return test::MakeTex({23, 4, 4, {Bytes(16, 0x5A)}}); }

std::vector<ArcEntrySpec> ManyEntries() {
  std::vector<ArcEntrySpec> entries;
  for (int i = 0; i < 40; ++i) {
    Bytes content = test::Pattern(100 + static_cast<size_t>(i) * 997, static_cast<uint8_t>(i + 3));
    const char* magic = i % 3 == 0 ? "RIFF" : i % 3 == 1 ? "XFS" : "BIN";
    std::copy(magic, magic + 4, content.begin());
    std::string name = "f";
    name += std::to_string(i % 4);
    name += "\\e";
    name += std::to_string(i);
    entries.push_back({name, content});
  }
  entries[7].content = UnknownTex();
  entries[31].content = UnknownTex();
  entries[23].content = test::GmdOf({"a", "b"});
  return entries;
}

// The run's scratch folder, which the closing line names, is written <dir>.
Outcome Capture(bool completed, const test::RecordingConsole& console, const std::string& scratch,
                const std::string& folder) {
  Outcome o{completed, console.lines, console.messages, {}};
  for (std::string& line : o.lines)
    if (const size_t at = line.find(scratch); at != std::string::npos) line.replace(at, scratch.size(), "<dir>");
  if (fs::exists(folder))
    for (const auto& f : test::ListFiles(folder)) o.files[f] = test::ReadFileBytes(folder + "/" + f);
  return o;
}

Outcome Export(const Bytes& archive, const RunSettings& settings) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "a.arc", archive);
  test::RecordingConsole console;
  bool completed = false;
  try {
    completed = ExportArchive(dir / "a.arc", dir / "out", console, settings) == OperationResult::Done;
  } catch (const std::exception& e) {
    console.lines.push_back(std::string("ERROR: ") + e.what());
  }
  return Capture(completed, console, dir.path(), dir / "out");
}

// A message with the scratch folder cut out of the paths it names, the same
// in every run.
std::string WithoutFolder(std::string message, const std::string& folder) {
  for (size_t at; (at = message.find(folder)) != std::string::npos;) message.replace(at, folder.size(), "<dir>");
  return message;
}

// Exports with one worker, edits the folder, then imports with `workers`.
Outcome Import(const Bytes& archive, const RunSettings& settings, void (*edit)(const std::string& folder)) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "a.arc", archive);
  test::RecordingConsole exportConsole, console;
  ExportArchive(dir / "a.arc", dir / "out", exportConsole, {.workers = 1});
  edit(dir / "out");
  bool completed = false;
  try {
    completed = ImportArchive(dir / "a.arc", dir / "out", console, settings) == OperationResult::Done;
  } catch (const std::exception& e) {
    console.lines.push_back("ERROR: " + WithoutFolder(e.what(), dir.path()));
  }
  fs::remove_all(dir / "out");
  return Capture(completed, console, dir.path(), dir.path());
}

// Workers, and the sizes up to which a worker holds an entry whole: with the
// lowest, every entry is taken in pieces in its turn (the path of entries too
// large to hold), converted ones included; in between, both paths mix. The
// other sizes lowered too: the archive read a few bytes at a time, no room
// for results waiting for their turn, one file written ahead at most.
const RunSettings kSettings[] = {
    {.workers = 2},
    {.workers = 3},
    {.workers = 8},
    {.workers = 1, .wholeEntryLimit = 1},
    {.workers = 3, .wholeEntryLimit = 1},
    {.workers = 2, .wholeEntryLimit = 20000},
    {.workers = 2, .wholeEntryLimit = 1, .readPiece = 7},
    {.workers = 4, .memoryBudget = 1, .wholeEntryLimit = 20000, .readPiece = 3, .maxWrittenAhead = 1},
};

std::string Describe(const RunSettings& settings) {
  return std::to_string(settings.workers) + " workers, entries held whole up to " +
         std::to_string(settings.wholeEntryLimit) + " bytes, budget " + std::to_string(settings.memoryBudget) +
         ", read in pieces of " + std::to_string(settings.readPiece) + ", " +
         std::to_string(settings.maxWrittenAhead) + " written ahead";
}

TEST(Parallel, ExportIsTheSameWithAnyNumberOfWorkers) {
  const Bytes whole = test::BuildArc(ManyEntries());
  Bytes damaged_ = whole;  // entry 20's Adler-32 no longer matches: left out
  const auto records = test::ParseArc(whole);
  damaged_[records[20].offset + records[20].zsize - 1] ^= 0xFF;
  const Bytes& damaged = damaged_;

  for (const Bytes* archive : {&whole, &damaged}) {
    const Outcome sequential = Export(*archive, {.workers = 1});
    EXPECT_EQ(sequential.messages.size(), 2u);
    for (const RunSettings& settings : kSettings) EXPECT_EQ(Export(*archive, settings), sequential) << Describe(settings);
  }
  const Outcome failed = Export(damaged, {.workers = 1});
  EXPECT_FALSE(failed.completed);
  EXPECT_EQ(failed.lines.back(), "Wrote 39 files into " + test::Native("<dir>/out") + "; 1 entry was not exported");
  const auto line = std::find(failed.lines.begin(), failed.lines.end(), "Exporting 21|40 = f0\\e20");
  ASSERT_NE(line, failed.lines.end());
  EXPECT_EQ(line[1].rfind("ERROR: Entry \"f0\\e20\" was not exported: the stream is damaged", 0), 0u) << line[1];
  EXPECT_EQ(failed.files.size(), 39u);
}

TEST(Parallel, ImportIsTheSameWithAnyNumberOfWorkers) {
  const Bytes archive = test::BuildArc(ManyEntries());
  const auto unchanged = [](const std::string&) {};
  const auto edited = [](const std::string& folder) {
    test::WriteFileBytes(folder + "/f1/e9.xfs", {'X', 'F', 'S', 0, 1});
    fs::remove(folder + "/f2/e14.bin");
  };
  const auto brokenInTheMiddle = [](const std::string& folder) {
    test::WriteFileText(folder + "/f3/e23.txt", "one line for two messages\n");
    test::WriteFileBytes(folder + "/f3/e27.xfs", {'X', 'F', 'S', 0, 2});
  };
  for (auto edit : {+unchanged, +edited, +brokenInTheMiddle}) {
    const Outcome sequential = Import(archive, {.workers = 1}, edit);
    for (const RunSettings& settings : kSettings)
      EXPECT_EQ(Import(archive, settings, edit), sequential) << Describe(settings);
  }
  const Outcome failed = Import(archive, {.workers = 1}, brokenInTheMiddle);
  EXPECT_FALSE(failed.completed);
  EXPECT_EQ(failed.lines.back(),
            "1 file could not be imported, so nothing was written: correct it and run the import again");
  const auto line = std::find(failed.lines.begin(), failed.lines.end(), "Importing 24|40 = f3\\e23.gmd");
  ASSERT_NE(line, failed.lines.end());
  EXPECT_EQ(line[1], "ERROR: Text file \"" + test::Native("<dir>/out/f3/e23.txt") +
                         "\" has 1 line for 2 messages; keep one message per line, with <\\n> for a "
                         "line break inside a message: the line of message 2 (after line 1) is missing");
  EXPECT_EQ(failed.files.count("a.arc.NEW"), 0u);
}

// Content deflated in pieces by zlib rather than whole by libdeflate: other
// streams, the same contents, the same lines.
TEST(Parallel, ImportDeflatedInPiecesHoldsTheSameContents) {
  const Bytes archive = test::BuildArc(ManyEntries());
  const auto edited = [](const std::string& folder) {
    std::string xfs("XFS\0", 4);  // text that deflates well, so the two deflaters part ways
    for (int i = 0; i < 2000; ++i) xfs += "entry " + std::to_string(i * i % 97) + " of the edited file; ";
    test::WriteFileBytes(folder + "/f2/e10.xfs", test::ToBytes(xfs));
    test::WriteFileText(folder + "/f3/e23.txt", "one\ntwo\n");
  };
  const Outcome whole = Import(archive, {.workers = 2}, edited);
  const Outcome pieces = Import(archive, {.workers = 3, .wholeEntryLimit = 5000, .wholeDeflateLimit = 1}, edited);
  EXPECT_EQ(pieces.lines, whole.lines);
  const auto contents = [](const Outcome& o) {
    std::vector<std::pair<std::string, Bytes>> entries;
    for (const auto& record : test::ParseArc(o.files.at("a.arc.NEW"))) entries.emplace_back(record.name, record.content);
    return entries;
  };
  EXPECT_EQ(contents(pieces), contents(whole));
  EXPECT_NE(pieces.files.at("a.arc.NEW"), whole.files.at("a.arc.NEW"));
}

}  // namespace
}  // namespace korvath
