// Archives whose few megabytes inflate to gigabytes, and replacement files as
// large: the real program exports and imports them with its peak resident
// memory under a fixed bound.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <tuple>

#include "TestUtil.h"
#include "ops/Operations.h"

namespace korvath {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

constexpr uint64_t kGiB = uint64_t{1} << 30;
constexpr int64_t kPeakLimitKiB = 1536 * 1024;  // 1.5 GiB
// The memory budget of the workers' entries (512 MiB) and a margin for the
// rest of the program.
constexpr int64_t kBudgetLimitKiB = 640 * 1024;
constexpr size_t kChunk = size_t{16} << 20;

// Deflates the input at hand into out (raw deflate, no header).
void RunDeflate(z_stream& z, const uint8_t* data, size_t size, int flush, Bytes& out) {
  z.next_in = const_cast<uint8_t*>(data);
  z.avail_in = static_cast<uInt>(size);
  uint8_t piece[1 << 16];
  do {
    z.next_out = piece;
    z.avail_out = sizeof piece;
    ASSERT_NE(deflate(&z, flush), Z_STREAM_ERROR);
    out.insert(out.end(), piece, piece + (sizeof piece - z.avail_out));
  } while (z.avail_out == 0);
}

// A zlib stream of `head` followed by `fill` bytes (zeros unless told) up to
// `size` bytes (a multiple of 16 MiB). After a full flush the deflater starts
// afresh, so the stream of one chunk of fill stands for every later one:
// gigabytes cost one chunk's deflate, and no more memory.
Bytes ZeroBomb(const std::string& head, uint64_t size, uint8_t fill = 0) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes stream = {0x78, 0xDA};  // CMF, FLG
  Bytes first(kChunk, fill), zeros(kChunk, fill), repeated;
  std::copy(head.begin(), head.end(), first.begin());
  RunDeflate(z, first.data(), first.size(), Z_FULL_FLUSH, stream);
  RunDeflate(z, zeros.data(), zeros.size(), Z_FULL_FLUSH, repeated);
  uLong adler = adler32(adler32(1, nullptr, 0), first.data(), static_cast<uInt>(first.size()));
  const uLong zerosAdler = adler32(1, zeros.data(), static_cast<uInt>(zeros.size()));
  for (uint64_t done = kChunk; done < size; done += kChunk) {
    stream.insert(stream.end(), repeated.begin(), repeated.end());
    adler = adler32_combine(adler, zerosAdler, static_cast<z_off_t>(kChunk));
  }
  RunDeflate(z, nullptr, 0, Z_FINISH, stream);
  deflateEnd(&z);
  for (int shift = 24; shift >= 0; shift -= 8) stream.push_back(static_cast<uint8_t>(adler >> shift));  // ADLER32
  return stream;
}

struct RawEntry {
  std::string name;
  Bytes stream;
  uint32_t field72 = 0;
};
// Header, table and the streams as they are.
Bytes BuildRawArc(const std::vector<RawEntry>& entries) {
  Bytes table = test::ArcHeader(static_cast<uint16_t>(entries.size())), data;
  uint32_t offset = static_cast<uint32_t>(8 + 80 * entries.size());
  for (const RawEntry& e : entries) {
    const Bytes record = test::ArcRecord(test::Concat({test::ToBytes(e.name), Bytes(1, 0)}),
                                         static_cast<uint32_t>(e.stream.size()), offset, 0, e.field72);
    table.insert(table.end(), record.begin(), record.end());
    data.insert(data.end(), e.stream.begin(), e.stream.end());
    offset += static_cast<uint32_t>(e.stream.size());
  }
  return test::Concat({table, data});
}

// The size of a zlib stream's content, inflated in pieces; -1 when it is not
// one whole, sound stream.
int64_t InflatedSize(std::span<const uint8_t> stored) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return -1;
  z.next_in = const_cast<uint8_t*>(stored.data());
  z.avail_in = static_cast<uInt>(stored.size());
  static uint8_t piece[1 << 20];
  int64_t total = 0;
  int rc;
  do {
    z.next_out = piece;
    z.avail_out = sizeof piece;
    rc = inflate(&z, Z_NO_FLUSH);
    total += static_cast<int64_t>(sizeof piece - z.avail_out);
  } while (rc == Z_OK);
  inflateEnd(&z);
  return rc == Z_STREAM_END ? total : -1;
}

Bytes FirstBytes(const std::string& path, size_t count) {
  Bytes b(count);
  std::ifstream(test::FsPath(path), std::ios::binary).read(reinterpret_cast<char*>(b.data()), count);
  return b;
}

// Entries of 2, 1 and 1 GiB between small ones, in a few megabytes: each stored
// entry goes to its file and back in pieces. Edited files of a large entry and
// a 1 GiB file for a small entry are deflated in pieces too.
TEST(BoundedMemoryTest, BombArchiveExportsAndImports) {
  if (test::kSanitized) GTEST_SKIP() << "peak memory is measured in the release build";
  test::TempDir dir;
  const std::string arc = dir / "bomb.arc", out = dir / "out";
  const Bytes riffBomb = ZeroBomb("RIFF", 2 * kGiB), abcBomb = ZeroBomb("abc", kGiB);
  const Bytes smallRiffBomb = ZeroBomb("RIFF", kGiB);
  const std::vector<RawEntry> entries = {
      {"a\\small.txt", test::Deflate(test::ToBytes("hello")), 5},
      {"big\\one", riffBomb},
      {"big\\two", abcBomb},
      {"b\\small2", test::Deflate(test::ToBytes("xyz small")), 0x22222222},  // +72 not its size
      {"big\\three", smallRiffBomb},
  };
  test::WriteFileBytes(arc, BuildRawArc(entries));
  ASSERT_LT(fs::file_size(test::FsPath(arc)), uint64_t{40} << 20);

  const test::RunResult exported = test::Run({"-e", arc, out});
  EXPECT_EQ(exported.Lines(), test::WithBanner({"Exporting files from bomb.arc to out...", "", "File Count: 5", "",
                                                "Exporting 1|5 = a\\small.txt", "Exporting 2|5 = big\\one",
                                                "Exporting 3|5 = big\\two", "Exporting 4|5 = b\\small2",
                                                "Exporting 5|5 = big\\three", "Wrote 5 files into " + out,
                                                "Done.", ""}));
  EXPECT_LT(exported.peakKiB, kPeakLimitKiB);
  EXPECT_EQ(test::ReadFileBytes(dir / "out/a/small.txt.hel"), test::ToBytes("hello"));
  EXPECT_EQ(test::ReadFileBytes(dir / "out/b/small2.xyz"), test::ToBytes("xyz small"));
  for (const auto& [file, size, head] : {std::tuple{"out/big/one.wav", 2 * kGiB, "RIFF"},
                                         {"out/big/two.abc", kGiB, "abc\0"}, {"out/big/three.wav", kGiB, "RIFF"}}) {
    EXPECT_EQ(fs::file_size(test::FsPath(dir / file)), size) << file;
    EXPECT_EQ(FirstBytes(dir / file, 8), test::Concat({Bytes(head, head + 4), Bytes(4, 0)})) << file;
  }

  // one.wav and three.wav stay as exported; two.abc is cut to 100 MiB, and
  // small2 gets a file of 1 GiB.
  fs::resize_file(test::FsPath(dir / "out/big/two.abc"), 100 << 20);
  fs::resize_file(test::FsPath(dir / "out/b/small2.xyz"), kGiB);
  const test::RunResult imported = test::Run({"-i", arc, out});
  EXPECT_EQ(imported.Lines(), test::WithBanner({"Importing files from out to bomb.arc...", "", "File Count: 5", "",
                                                "Importing 1|5 = a\\small.txt.hel", "Importing 2|5 = big\\one.rif",
                                                "Importing 3|5 = big\\two.abc", "Importing 4|5 = b\\small2.xyz",
                                                "Importing 5|5 = big\\three.rif", "Changed big\\two.abc",
                                                "Changed b\\small2.xyz", "Wrote " + arc + ".NEW: 2 of 5 entries changed", "Done.", ""}));
  EXPECT_LT(imported.peakKiB, kPeakLimitKiB);
  fs::remove_all(test::FsPath(out));

  const Bytes rebuilt = test::ReadFileBytes(arc + ".NEW");
  const auto field = [&](size_t i, size_t at) { return test::Get32(rebuilt, 8 + 80 * i + at); };
  const auto stream = [&](size_t i) { return std::span(rebuilt).subspan(field(i, 76), field(i, 68)); };
  // Unchanged entries keep their stored streams.
  EXPECT_TRUE(std::ranges::equal(stream(1), riffBomb));
  EXPECT_TRUE(std::ranges::equal(stream(4), smallRiffBomb));
  EXPECT_EQ(InflatedSize(stream(2)), int64_t{100} << 20);
  EXPECT_EQ(InflatedSize(stream(3)), static_cast<int64_t>(kGiB));
  EXPECT_EQ(field(3, 72), 0x22222222u);
  EXPECT_EQ(test::Inflate(stream(0).data(), stream(0).size()), test::ToBytes("hello"));
}

// The closing line of an import that could not take one file.
const std::string kNothingWritten =
    "1 file could not be imported, so nothing was written: correct it and run the import again";

// Content that must be converted is converted whole: a GMD or TEX of 512 MiB
// or more is refused with its name, on export and, with a file to take, on
// import. Without a file the import keeps it as it is.
TEST(BoundedMemoryTest, ConvertedBombIsRefused) {
  if (test::kSanitized) GTEST_SKIP() << "peak memory is measured in the release build";
  struct Case {
    std::string head, name, extension, file;
  };
  for (const Case& c : {Case{std::string("TEX\0", 4), "t\\tex", "tex", "out/t/tex.dds"},
                        Case{std::string("GMD\0", 4), "g\\gmd", "gmd", "out/g/gmd.txt"}}) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string arc = dir / "bomb.arc", out = dir / "out";
    const Bytes bomb = ZeroBomb(c.head, (uint64_t{512} + 16) << 20);
    test::WriteFileBytes(arc, BuildRawArc({{c.name, bomb}}));
    const std::string refusal = "ERROR: Entry \"" + c.name + "\" inflates to 512 MiB or more, too large to convert";

    const test::RunResult exported = test::Run({"-e", arc, out});
    EXPECT_EQ(exported.Lines(),
              test::WithBanner({"Exporting files from bomb.arc to out...", "", "File Count: 1", "",
                                "Exporting 1|1 = " + c.name,
                                "ERROR: Entry \"" + c.name +
                                    "\" was not exported: it inflates to 512 MiB or more, too large to convert",
                                "Wrote 0 files into " + out + "; 1 entry was not exported"}));
    EXPECT_LT(exported.peakKiB, kPeakLimitKiB);
    EXPECT_EQ(test::ListFiles(out), std::vector<std::string>{});

    const std::string line = "Importing 1|1 = " + c.name + "." + c.extension;
    const test::RunResult kept = test::Run({"-i", arc, out});
    EXPECT_EQ(kept.Lines(), test::WithBanner({"Importing files from out to bomb.arc...", "", "File Count: 1", "",
                                              line, "Wrote " + arc + ".NEW: 0 of 1 entry changed", "Done.", ""}));
    EXPECT_EQ(test::ReadFileBytes(arc + ".NEW"), test::ReadFileBytes(arc));
    fs::remove(test::FsPath(arc + ".NEW"));

    test::WriteFileText(dir / c.file, "edited");
    const test::RunResult refused = test::Run({"-i", arc, out});
    EXPECT_EQ(refused.Lines(), test::WithBanner({"Importing files from out to bomb.arc...", "", "File Count: 1", "",
                                                 line, refusal, kNothingWritten}));
    EXPECT_LT(refused.peakKiB, kPeakLimitKiB);
    EXPECT_FALSE(fs::exists(test::FsPath(arc + ".NEW")));
  }
}

// A replacement file too large for its entry is refused before it is read
// or compressed, also for a small entry: one to convert back, which is
// loaded whole, from 512 MiB on; one taken as it is, larger than its record
// can tell (a sparse file of 3 GiB).
TEST(BoundedMemoryTest, HugeReplacementFileIsRefused) {
  if (test::kSanitized) GTEST_SKIP() << "peak memory is measured in the release build";
  const struct {
    std::string content, name, extension, file;
    uint64_t size;
  } cases[] = {
      {std::string("GMD\0x", 5), "g\\gmd", "gmd", "out/g/gmd.txt", uint64_t{512} << 20},
      {"RIFFxxxx", "g\\wav", "rif", "out/g/wav.wav", 3 * kGiB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    test::TempDir dir;
    const std::string arc = dir / "small.arc", out = dir / "out";
    // The +72 field holds the content's size, which it must go on telling.
    const uint32_t field72 = static_cast<uint32_t>(c.content.size()) | 0x40000000;
    test::WriteFileBytes(arc, BuildRawArc({{c.name, test::Deflate(test::ToBytes(c.content)), field72}}));
    fs::create_directories(test::FsPath(dir / "out/g"));
    test::WriteFileText(dir / c.file, "");
    fs::resize_file(test::FsPath(dir / c.file), c.size);
    const test::RunResult r = test::Run({"-i", arc, out});
    const std::string error =
        c.content.starts_with("GMD")
            ? "ERROR: The file \"" + test::Native(dir / c.file) + "\" of entry \"" + c.name +
                  "\" is 512 MiB or more, too large to convert"
            : "ERROR: The new content of entry \"" + c.name + "\" is " + std::to_string(c.size) +
                  " bytes; its record can tell sizes below 512 MiB only";
    EXPECT_EQ(r.Lines(), test::WithBanner({"Importing files from out to small.arc...", "", "File Count: 1", "",
                                           "Importing 1|1 = " + c.name + "." + c.extension, error,
                                     kNothingWritten}));
    EXPECT_LT(r.peakKiB, kPeakLimitKiB);
    EXPECT_FALSE(fs::exists(test::FsPath(arc + ".NEW")));
  }
}

// A message file of one message whose text was replaced by one of 160 or 511
// MiB, in each encoding a text comes in: the import holds the file and the
// new GMD, decoded straight into it, and no more. A text whose GMD would be
// too large for its entry is refused before it is decoded, holding the file
// alone. The euro sign, 3 bytes in UTF-8, takes 3 in a UTF-8 file, 2 in
// UTF-16 and 1 in Windows-1252: the GMD of a Windows-1252 text of it is three
// times the file.
TEST(BoundedMemoryTest, LargeMessageTextImportsOrIsRefusedUndecoded) {
  if (test::kSanitized) GTEST_SKIP() << "peak memory is measured in the release build";
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  Bytes mostlyAscii(4095, 'a');
  mostlyAscii.push_back(0x80);
  const struct {
    const char* name;
    uint64_t size;
    Bytes mark, unit;
    uint64_t unitUtf8;  // the unit's length in UTF-8
    bool imports;
  } cases[] = {
      {"UTF-8, 160 MiB", 160 * kMiB, {0xEF, 0xBB, 0xBF}, {0xE2, 0x82, 0xAC}, 3, true},
      {"UTF-16, 160 MiB", 160 * kMiB, {0xFF, 0xFE}, {0xAC, 0x20}, 3, true},
      {"Windows-1252, 160 MiB", 160 * kMiB, {}, {0x80}, 3, true},
      {"UTF-8, 511 MiB", 511 * kMiB, {0xEF, 0xBB, 0xBF}, {0xE2, 0x82, 0xAC}, 3, true},
      {"UTF-16, 511 MiB", 511 * kMiB, {0xFF, 0xFE}, {0xAC, 0x20}, 3, false},
      {"Windows-1252, 511 MiB", 511 * kMiB, {}, {0x80}, 3, false},
      {"Windows-1252 mostly ASCII, 511 MiB", 511 * kMiB, {}, mostlyAscii, 4098, true},
  };
  const Bytes gmd = test::GmdOf({"hello"});
  const uint64_t stringAreaStart = gmd.size() - 6;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string arc = dir / "m.arc", text = dir / "out/m.txt";
    test::WriteFileBytes(arc, BuildRawArc({{"m", test::Deflate(gmd), static_cast<uint32_t>(gmd.size()) | 0x40000000}}));
    fs::create_directories(test::FsPath(dir / "out"));
    const uint64_t units = (c.size - c.mark.size()) / c.unit.size();
    {
      std::ofstream file(test::FsPath(text), std::ios::binary);
      file.write(reinterpret_cast<const char*>(c.mark.data()), static_cast<std::streamsize>(c.mark.size()));
      Bytes block;
      for (size_t i = 0; i < kChunk / c.unit.size(); ++i) block.insert(block.end(), c.unit.begin(), c.unit.end());
      for (uint64_t left = units * c.unit.size(); left > 0;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
        file.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        left -= n;
      }
    }
    const uint64_t newSize = stringAreaStart + units * c.unitUtf8 + 1;  // the text as one message
    const test::RunResult r = test::Run({"-i", arc, dir / "out"});
    EXPECT_LT(r.peakKiB, kPeakLimitKiB);
    const std::vector<std::string> head = {"Importing files from out to m.arc...", "", "File Count: 1", "",
                                           "Importing 1|1 = m.gmd"};
    if (c.imports) {
      EXPECT_EQ(r.Lines(), test::WithBanner(test::Concat(
                               {head, {"Changed m.txt", "Wrote " + arc + ".NEW: 1 of 1 entry changed", "Done.", ""}})));
      // The record tells the new GMD's size.
      EXPECT_EQ(test::Get32(FirstBytes(arc + ".NEW", 8 + 80), 8 + 72), static_cast<uint32_t>(newSize) | 0x40000000);
    } else {
      const std::string refusal = "ERROR: Text file \"" + test::Native(text) + "\" makes a message file of " +
                                  std::to_string(newSize - 1) +
                                  " bytes or more, too large for its entry, which holds less than 512 MiB; shorten "
                                  "its messages";
      EXPECT_EQ(r.Lines(), test::WithBanner(test::Concat({head, {refusal, kNothingWritten}})));
      // The file, and nothing in proportion to it besides.
      EXPECT_LT(r.peakKiB, static_cast<int64_t>((c.size + 64 * kMiB) / 1024));
    }
  }
}

// Runs f in a child process of the test, as the program would run it with
// settings that its command line does not take (a machine with more cores),
// and gives the child's peak resident memory in KiB; -1 when f failed.
int64_t PeakOfChild(const std::function<void()>& f) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    int64_t peak = -1;
    try {
      f();
      struct rusage usage {};
      ::getrusage(RUSAGE_SELF, &usage);
      peak = usage.ru_maxrss;
    } catch (...) {
    }
    [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], &peak, sizeof peak);
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  int64_t peak = -1;
  if (::read(pipeFds[0], &peak, sizeof peak) != sizeof peak) peak = -1;
  ::close(pipeFds[0]);
  ::waitpid(pid, nullptr, 0);
  return peak;
}

// A GMD of one message of `size` line feeds, each of which its text file
// writes as the four characters <\n>.
Bytes LineFeedGmd(size_t size) { return test::GmdOf({std::string(size, '\n')}); }

// Sixteen GMD entries of 8 MiB of line feeds each, whose text files take
// four times that: exported and imported again with 8 and with 64 workers,
// memory stays within the budget, not in proportion to the workers.
TEST(BoundedMemoryTest, MemoryDoesNotGrowWithTheWorkers) {
  if (test::kSanitized) GTEST_SKIP() << "peak memory is measured in the release build";
  test::TempDir dir;
  const std::string arc = dir / "messages.arc";
  {
    const Bytes stream = test::Deflate(LineFeedGmd(8 << 20));
    std::vector<RawEntry> entries;
    for (int i = 0; i < 16; ++i) entries.push_back({"m\\" + std::to_string(i), stream});
    test::WriteFileBytes(arc, BuildRawArc(entries));
  }
  for (const unsigned workers : {8u, 64u}) {
    SCOPED_TRACE(workers);
    const std::string out = dir / ("out" + std::to_string(workers));
    const int64_t exported = PeakOfChild([&] {
      test::RecordingConsole console;
      ExportArchive(arc, out, console, {.workers = workers});
    });
    EXPECT_GT(exported, 0) << "the export failed";
    EXPECT_LT(exported, kBudgetLimitKiB);
    EXPECT_EQ(fs::file_size(test::FsPath(out + "/m/0.txt")), 3 + (uint64_t{8} << 22) + 2);
    const int64_t imported = PeakOfChild([&] {
      test::RecordingConsole console;
      ImportArchive(arc, out, console, {.workers = workers});
    });
    EXPECT_GT(imported, 0) << "the import failed";
    EXPECT_LT(imported, kBudgetLimitKiB);
    EXPECT_EQ(test::ReadFileBytes(arc + ".NEW"), test::ReadFileBytes(arc));
    fs::remove_all(test::FsPath(out));
  }
}

// One message of 400 MiB of line feeds: its text file of 1.6 GB is written
// as it is made, never held whole.
TEST(BoundedMemoryTest, HugeMessageIsWrittenAsItIsMade) {
  if (test::kSanitized) GTEST_SKIP() << "peak memory is measured in the release build";
  test::TempDir dir;
  const std::string arc = dir / "message.arc", out = dir / "out";
  // The GMD's header for one message, whose bytes run to the end of the data.
  Bytes header = test::GmdOf({""});
  header.pop_back();
  const uint64_t size = uint64_t{400} << 20;
  test::WriteFileBytes(arc, BuildRawArc({{"m", ZeroBomb(std::string(header.begin(), header.end()), size, '\n')}}));
  const test::RunResult exported = test::Run({"-e", arc, out});
  EXPECT_EQ(exported.Lines().back(), "") << exported.out;
  EXPECT_LT(exported.peakKiB, kPeakLimitKiB);
  EXPECT_EQ(fs::file_size(test::FsPath(out + "/m.txt")), 3 + 4 * (size - header.size()) + 2);
}

// A GMD of 60 million empty messages, 58 KB in the archive, exports to a text
// file of two bytes a message; the unedited text goes back in with memory in
// proportion to the file's bytes. An object for each line, 32 bytes or more,
// would take 16 times the file.
TEST(BoundedMemoryTest, ManyEmptyMessagesImportInProportionToTheText) {
  if (test::kSanitized) GTEST_SKIP() << "peak memory is measured in the release build";
  constexpr int32_t kMessages = 60'000'000;
  test::TempDir dir;
  const std::string arc = dir / "messages.arc", out = dir / "out";
  // Each message is its zero byte alone.
  test::WriteFileBytes(arc, test::BuildArc({{"g\\msg", test::MakeGmd({.stringCount = kMessages,
                                                                      .stringBlockSize = kMessages,
                                                                      .rest = Bytes(kMessages, 0)})}}));

  ASSERT_EQ(test::Run({"-e", arc, out}).exitCode, 0);
  const uint64_t textBytes = fs::file_size(test::FsPath(dir / "out/g/msg.txt"));
  ASSERT_EQ(textBytes, 3 + 2 * uint64_t{kMessages});

  const test::RunResult imported = test::Run({"-i", arc, out});
  EXPECT_EQ(imported.Lines(), test::WithBanner({"Importing files from out to messages.arc...", "", "File Count: 1", "",
                                                "Importing 1|1 = g\\msg.gmd",
                                                "Wrote " + arc + ".NEW: 0 of 1 entry changed", "Done.", ""}));
  // The text as read and as decoded, the GMD as stored and as given back.
  EXPECT_LT(static_cast<uint64_t>(imported.peakKiB) * 1024, 5 * textBytes);
  EXPECT_EQ(test::ReadFileBytes(arc + ".NEW"), test::ReadFileBytes(arc));
}

// An archive of 640 MiB in stored (level 0) streams: its export and import
// hold a few entries at a time, and the archive's pages go back to the
// system entry by entry, so it is never resident as a whole.
TEST(BoundedMemoryTest, LargeArchiveIsNeverResidentAsAWhole) {
  if (test::kSanitized) GTEST_SKIP() << "peak memory is measured in the release build";
  test::TempDir dir;
  const std::string arc = dir / "large.arc", out = dir / "out";
  const size_t kEntry = size_t{16} << 20;
  // Made by a child process: a child's peak counts the pages of the process
  // it was forked from, which must stay small.
  PeakOfChild([&] {
    std::vector<RawEntry> entries;
    uint64_t x = 88172645463325252u;
    for (int i = 0; i < 40; ++i) {
      Bytes content(kEntry);
      for (uint8_t& b : content) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        b = static_cast<uint8_t>(x);
      }
      std::copy_n("BIN", 3, content.begin());
      entries.push_back({std::string("e").append(std::to_string(i)), test::Deflate(content, 0)});
    }
    test::WriteFileBytes(arc, BuildRawArc(entries));
  });
  const int64_t halfArchiveKiB = static_cast<int64_t>(fs::file_size(test::FsPath(arc)) / 2048);
  const test::RunResult exported = test::Run({"-e", arc, out});
  EXPECT_EQ(exported.Lines().back(), "") << exported.out;
  EXPECT_LT(exported.peakKiB, halfArchiveKiB);
  fs::remove(test::FsPath(out + "/e0.bin"));
  const test::RunResult imported = test::Run({"-i", arc, out});
  EXPECT_EQ(imported.Lines().back(), "") << imported.out;
  EXPECT_LT(imported.peakKiB, halfArchiveKiB);
}

}  // namespace
}  // namespace korvath
