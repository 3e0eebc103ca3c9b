// The bounds-checked little-endian reader and writer over bytes, and the
// platform layer's whole-file reads, mappings and writes.
#include "util/ByteReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "TestUtil.h"
#include "util/ByteSink.h"
#include "util/Error.h"
#include "util/Files.h"
#include "util/TempFiles.h"
#include "util/Text.h"

namespace korvath {
namespace {

using test::Bytes;

Bytes Of(std::span<const uint8_t> bytes) { return Bytes(bytes.begin(), bytes.end()); }

TEST(ByteReaderIntegers, ReadLittleEndian) {
  const Bytes bytes = {0x07, 0x00,              // 7
                       0xFF, 0xFF, 0xFF, 0xFF,  // -1
                       0x78, 0x56, 0x34, 0x12,  // 0x12345678
                       0x80};                   // 0x80
  ByteReader in(bytes);
  EXPECT_EQ(in.ReadU16(), 7);
  EXPECT_EQ(in.ReadI32(), -1);
  EXPECT_EQ(in.ReadU32(), 0x12345678u);
  EXPECT_EQ(in.ReadU8(), 0x80);
  EXPECT_EQ(in.Offset(), 11u);
  EXPECT_EQ(in.Remaining(), 0u);

  // A reader may start anywhere; the first four bytes read from offset 2.
  ByteReader at(bytes, 2);
  EXPECT_EQ(at.ReadU32(), 0xFFFFFFFFu);
  EXPECT_EQ(Of(at.ReadBytes(3)), (Bytes{0x78, 0x56, 0x34}));
  EXPECT_EQ(at.ReadBytes(0).size(), 0u);
}

// A read that the bytes cannot satisfy fails before it moves the offset, also
// from an offset past the end and for counts that would overflow.
TEST(ByteReaderIntegers, ShortReadsFailWithoutMoving) {
  const Bytes bytes = {1, 2, 3};
  struct Case {
    const char* name;
    size_t offset;
    std::function<void(ByteReader&)> read;
  };
  const Case cases[] = {
      {"U8 at the end", 3, [](ByteReader& in) { in.ReadU8(); }},
      {"U16 with one byte left", 2, [](ByteReader& in) { in.ReadU16(); }},
      {"U32 with three bytes left", 0, [](ByteReader& in) { in.ReadU32(); }},
      {"I32 past the end", 100, [](ByteReader& in) { in.ReadI32(); }},
      {"bytes beyond the end", 1, [](ByteReader& in) { in.ReadBytes(3); }},
      {"bytes of a size that wraps the offset", 1, [](ByteReader& in) { in.ReadBytes(SIZE_MAX); }},
      {"skip beyond the end", 0, [](ByteReader& in) { in.Skip(4); }},
      {"skip from past the end", 4, [](ByteReader& in) { in.Skip(1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ByteReader in(bytes, c.offset);
    EXPECT_EQ(test::ErrorOf([&] { c.read(in); }), "Stream read error");
    EXPECT_EQ(in.Offset(), c.offset);
  }
  EXPECT_EQ(ByteReader(bytes, 100).Remaining(), 0u);
}

TEST(ByteReaderStrings, ZeroTerminated) {
  struct Case {
    Bytes bytes;
    size_t start;
    std::string text;
    size_t end;
  } cases[] = {
      {{'a', 'b', 0, 'c'}, 0, "ab", 3},      // the zero byte is consumed
      {{0, 'x'}, 0, "", 1},                  // first byte zero
      {{'x', 'a', 'b', 'c'}, 1, "abc", 4},   // no zero before the end
      {{'x'}, 1, "", 1},                     // at the end: empty, no error
      {{'x'}, 5, "", 5},                     // past the end: the same
      {{0xC3, 0xA9, 0}, 0, "\xC3\xA9", 3},  // UTF-8
      // Across the eight-byte words that plain ASCII is checked in.
      {test::ToBytes("abcdefg\xC3\xA9hijklmnopq"), 0, "abcdefg\xC3\xA9hijklmnopq", 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ByteReader in(c.bytes, c.start);
    const Bytes raw = Of(in.ReadZeroTerminated());
    EXPECT_EQ(std::string(raw.begin(), raw.end()), c.text);
    EXPECT_EQ(in.Offset(), c.end);
    ByteReader text(c.bytes, c.start);
    EXPECT_EQ(Of(text.ReadZeroTerminatedUtf8()), raw);
    EXPECT_EQ(text.Offset(), c.end);
  }
}

TEST(ByteReaderStrings, MalformedUtf8Fails) {
  const Bytes malformed[] = {
      {0xC3, 0},                 // cut short
      {0x80, 0},                 // stray continuation byte
      {0xC0, 0xAF, 0},           // overlong
      {0xED, 0xA0, 0x80},        // encoded surrogate
      {0xF4, 0x90, 0x80, 0x80},  // above U+10FFFF
      {0xFF},
  };
  // Alone, and after more plain ASCII than one eight-byte word.
  for (const std::string prefix : {"", "abcdefghi"}) {
    for (const Bytes& b : malformed) {
      Bytes bytes = test::ToBytes(prefix);
      bytes.insert(bytes.end(), b.begin(), b.end());
      ByteReader in(bytes);
      EXPECT_EQ(test::ErrorOf([&] { in.ReadZeroTerminatedUtf8(); }), kNoMappingMessage) << prefix << int{b[0]};
    }
  }
}

TEST(ByteWriter, AppendsLittleEndianAfterWhatIsThere) {
  ByteBuffer out = {9, 9};
  ByteWriter w(out);
  w.WriteU8(0x80);
  w.WriteU32(0x12345678);
  w.WriteBytes(Bytes{0xAA, 0xBB});
  w.WriteText("\xC3\xA9");
  EXPECT_EQ(Of(out), (Bytes{9, 9,                    // there before
                            0x80,                    // U8
                            0x78, 0x56, 0x34, 0x12,  // U32
                            0xAA, 0xBB,              // bytes
                            0xC3, 0xA9}));           // text, no terminator

  // What the writer writes, the reader reads back.
  ByteReader in(out, 2);
  EXPECT_EQ(in.ReadU8(), 0x80);
  EXPECT_EQ(in.ReadU32(), 0x12345678u);
  EXPECT_EQ(in.ReadU16(), 0xBBAA);
}

TEST(ByteWriter, PutOverwritesOnlyBytesAlreadyWritten) {
  ByteBuffer out(6, 0);
  ByteWriter w(out);
  w.PutU32(2, 0xA1B2C3D4);
  w.PutI32(0, -1);
  EXPECT_EQ(Of(out), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xB2, 0xA1}));
  for (const size_t offset : {size_t{3}, size_t{6}, size_t{7}, SIZE_MAX - 1}) {
    EXPECT_EQ(test::ErrorOf([&] { w.PutU32(offset, 0); }), "Stream write error") << offset;
    EXPECT_EQ(out.size(), 6u);
  }
}

// What a gathering sink holds reaches its sink when it goes, unless it goes
// because the file it writes is given up.
TEST(GatheringSink, HandsOnWhatItGatheredUnlessGivenUp) {
  ByteBuffer out;
  BufferSink sink(out);
  {
    GatheringSink gathered(sink);
    gathered.Write(std::string_view("abc"));
    EXPECT_TRUE(out.empty());
  }
  EXPECT_EQ(Of(out), (Bytes{'a', 'b', 'c'}));
  out.clear();
  try {
    GatheringSink gathered(sink);
    gathered.Write(std::string_view("abc"));
    throw Error("given up");
  } catch (const Error&) {
  }
  EXPECT_TRUE(out.empty());
}

TEST(PlatformFiles, ErrorsNameThePathAndReason) {
  test::TempDir dir;
  const std::string missing = dir / "missing.arc";
  const std::string openError = "Cannot open file \"" + missing + "\". " + test::MissingFileReason();
  EXPECT_EQ(test::ErrorOf([&] { platform::LoadFile(missing); }), openError);
  EXPECT_EQ(test::ErrorOf([&] { platform::RandomAccessFile{missing}; }), openError);
  const std::string noFolder = dir / "no/such/file";
  EXPECT_EQ(test::ErrorOf([&] { platform::SaveFile(noFolder, "x", 1); }),
            "Cannot create file \"" + noFolder + "\". " + test::MissingFolderReason());
  EXPECT_EQ(test::ListFiles(dir.path()), std::vector<std::string>{});
}

TEST(PlatformFiles, FilesReadWholeAndAtPositions) {
  test::TempDir dir;
  const Bytes small = {'A', 'R', 'C', 0, 7, 0, 1, 0};
  const Bytes large = test::Pattern((1 << 20) + 5, 3);
  for (const Bytes& bytes : {Bytes{}, small, large}) {
    SCOPED_TRACE(bytes.size());
    test::WriteFileBytes(dir / "f", bytes);
    EXPECT_EQ(Of(platform::LoadFile(dir / "f")), bytes);
    const platform::RandomAccessFile file(dir / "f");
    ASSERT_EQ(file.Size(), bytes.size());
    for (const size_t at : {size_t{0}, bytes.size() / 3, bytes.size()}) {
      ByteBuffer part(bytes.size() - at);
      file.ReadAt(at, part);
      EXPECT_TRUE(std::equal(part.begin(), part.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at))) << at;
    }
    EXPECT_FALSE(file.Changed());
  }
}

// Another program writing the file while it is read: a read of bytes that
// are gone fails, and a change of size or modification time is seen.
TEST(PlatformFiles, FileChangedWhileReadAtPositions) {
  test::TempDir dir;
  const std::string path = dir / "f";
  const Bytes bytes = test::Pattern(1000, 7);
  const auto opened = [&] {
    test::WriteFileBytes(path, bytes);
    return std::make_unique<platform::RandomAccessFile>(path);
  };
  {
    const auto file = opened();
    std::filesystem::resize_file(path, 400);
    ByteBuffer part(100);
    EXPECT_EQ(test::ErrorOf([&] { file->ReadAt(350, part); }),
              "The file \"" + path + "\" became shorter while it was read; run again once no other program writes it");
    EXPECT_TRUE(file->Changed());
  }
  {
    const auto file = opened();
    std::ofstream(path, std::ios::binary | std::ios::app) << "more";
    EXPECT_TRUE(file->Changed());
  }
  {
    const auto file = opened();  // rewritten in place, same size
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(2));
    EXPECT_TRUE(file->Changed());
  }
}

TEST(PlatformFiles, SaveReplacesWholeAndLeavesNoTemporaryFile) {
  test::TempDir dir;
  test::WriteFileText(dir / "f", "a much longer earlier content");
  platform::SaveFile(dir / "f", "new", 3);
  EXPECT_EQ(test::ReadFileBytes(dir / "f"), test::ToBytes("new"));
  platform::SaveFile(dir / "empty", nullptr, 0);
  EXPECT_EQ(test::ReadFileBytes(dir / "empty"), Bytes{});
  EXPECT_EQ(test::ListFiles(dir.path()), (std::vector<std::string>{"empty", "f"}));
}

// Pieces appended (also as a byte sink) and patched land in the file only on
// Commit; a writer dropped without Commit leaves the earlier file and no
// temporary one.
TEST(PlatformFiles, FileWriterCommitsOrLeavesTheEarlierFile) {
  test::TempDir dir;
  const std::string path = dir / "out.arc";
  test::WriteFileText(path, "earlier");
  {
    platform::FileWriter file(path);
    file.Write("header--", 8);
    file.Write("data", 4);
    EXPECT_EQ(file.Size(), 12u);
  }
  EXPECT_EQ(test::ReadFileBytes(path), test::ToBytes("earlier"));
  EXPECT_EQ(test::ListFiles(dir.path()), std::vector<std::string>{"out.arc"});

  platform::FileWriter file(path);
  file.Write("header--", 8);
  ByteSink& sink = file;  // how the formats write to it
  sink.Write(std::string_view("data"));
  file.WriteAt(6, "OK", 2);
  EXPECT_EQ(file.Size(), 12u);
  EXPECT_EQ(test::ReadFileBytes(path), test::ToBytes("earlier"));
  file.Commit();
  EXPECT_EQ(test::ReadFileBytes(path), test::ToBytes("headerOKdata"));
  EXPECT_EQ(test::ListFiles(dir.path()), std::vector<std::string>{"out.arc"});
}

// The first failure is kept and reported by Commit, in the words of a save of
// the whole file; the writer still counts what was written.
TEST(PlatformFiles, FileWriterReportsItsFailureOnCommit) {
  test::TempDir dir;
  const std::string path = dir / "none/out.arc";
  platform::FileWriter file(path);
  file.Write("abc", 3);
  EXPECT_EQ(file.Size(), 3u);
  EXPECT_EQ(test::ErrorOf([&] { file.Commit(); }),
            "Cannot create file \"" + path + "\". " + test::MissingFolderReason());
  EXPECT_EQ(test::ListFiles(dir.path()), std::vector<std::string>{});
}

// Buffers of several MB live in memory of their own: growing, copying and
// shrinking them, also below the size of their own memory, keeps every byte.
TEST(ByteBufferMemory, LargeBuffersKeepTheirBytes) {
  const size_t piece = (3 << 20) + 123;
  const Bytes pattern = test::Pattern(piece, 11);
  ByteBuffer buffer;
  for (int round = 0; round < 3; ++round) buffer.insert(buffer.end(), pattern.begin(), pattern.end());
  const ByteBuffer copy = buffer;
  ASSERT_EQ(copy.size(), 3 * piece);
  for (size_t round = 0; round < 3; ++round)
    EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), copy.begin() + static_cast<ptrdiff_t>(round * piece)))
        << round;

  buffer.resize(piece + 5);
  buffer.shrink_to_fit();
  EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), buffer.begin()));
  EXPECT_TRUE(std::equal(pattern.begin(), pattern.begin() + 5, buffer.begin() + static_cast<ptrdiff_t>(piece)));

  buffer.resize(1000);  // from a large buffer to a small one
  buffer.shrink_to_fit();
  EXPECT_TRUE(std::equal(pattern.begin(), pattern.begin() + 1000, buffer.begin()));
}

}  // namespace
}  // namespace korvath
