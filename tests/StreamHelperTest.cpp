// Typed reads and writes on the memory stream, and the stream's own contract.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "TestUtil.h"
#include "util/Error.h"
#include "util/StreamHelper.h"
#include "util/Text.h"

namespace korvath {
namespace {

using test::Bytes;

// The bytes arrive by value and are moved on, so a caller passing a named vector keeps its own.
// The tests rely on the new stream standing at position 0.
TMemoryStream StreamOf(Bytes bytes) { return TMemoryStream(std::move(bytes)); }

TEST(StreamHelperIntegers, ReadLittleEndian) {
  TMemoryStream s = StreamOf({0x07, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  TFileLoader in(s);
  uint16_t u16 = 0;
  int32_t i32 = 0;
  uint32_t u32 = 0;
  // A read hands its value back twice, as the result and through the reference. The three reads
  // take 2 + 4 + 4 = 10 bytes, the whole stream, so a further two-byte read has to fail.
  EXPECT_EQ(in.ReadUInt16(u16), 7);
  EXPECT_EQ(u16, 7);
  EXPECT_EQ(in.ReadInt32(i32), -1);
  EXPECT_EQ(i32, -1);
  EXPECT_EQ(in.ReadUInt32(u32), 4294967295u);
  EXPECT_EQ(s.Position(), 10);
  EXPECT_EQ(test::ErrorOf([&] { in.ReadUInt16(u16); }), "Stream read error");
}

TEST(StreamHelperIntegers, ShortAndOutsideReadsFail) {
  TMemoryStream s = StreamOf({1, 2, 3});
  TFileLoader in(s);
  int32_t v;
  EXPECT_EQ(test::ErrorOf([&] { in.ReadInt32(v); }), "Stream read error");
  s.SetPosition(-2);  // a negative position reads nothing
  EXPECT_EQ(test::ErrorOf([&] { in.ReadInt32(v); }), "Stream read error");
  s.SetPosition(100);
  EXPECT_EQ(test::ErrorOf([&] { in.ReadInt32(v); }), "Stream read error");
}

TEST(StreamHelperIntegers, WriteInt32ReturnsPositionAndGrows) {
  TMemoryStream s = StreamOf({9, 9});
  s.SetPosition(1);
  // Writing starts at 1, so the four bytes replace the second 9 and run past the old end: the size
  // goes from 2 to 5. The result is the position after the write, not the number of bytes written.
  EXPECT_EQ(TFileLoader(s).WriteInt32(-1), 5);
  EXPECT_EQ(s.Bytes(), (Bytes{9, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(StreamHelperStrings, ZeroTerminated) {
  struct Case {
    Bytes bytes;
    int64_t start;
    std::string text;
    int64_t end;
  } cases[] = {
      {{'a', 'b', 0, 'c'}, 0, "ab", 3},      // the zero byte is consumed
      {{0, 'x'}, 0, "", 1},                  // first byte zero
      {{'x', 'a', 'b', 'c'}, 1, "abc", 4},   // no zero before the end
      {{'x'}, 1, "", 1},                     // at the end: empty, no error
      {{0xC3, 0xA9, 0}, 0, "\xC3\xA9", 3},  // UTF-8
  };
  for (const Case& c : cases) {
    TMemoryStream s = StreamOf(c.bytes);
    s.SetPosition(c.start);
    std::string value = "old";
    EXPECT_EQ(TFileLoader(s).ReadString(value), c.text);
    EXPECT_EQ(value, c.text);
    EXPECT_EQ(s.Position(), c.end);
  }
}

TEST(StreamHelperStrings, MalformedUtf8FailsAndKeepsValue) {
  const Bytes malformed[] = {
      {0xC3, 0},           // cut short
      {0x80, 0},           // stray continuation byte
      {0xC0, 0xAF, 0},     // overlong
      {0xED, 0xA0, 0x80},  // encoded surrogate
      {0xF4, 0x90, 0x80, 0x80},  // above U+10FFFF
      {0xFF},
  };
  // A failed decode still moves the position but must leave the caller's string untouched. Each
  // sample has its zero as the last byte or none at all, which is why the expected position is the
  // stream size.
  for (const Bytes& b : malformed) {
    TMemoryStream s = StreamOf(b);
    std::string value = "old";
    EXPECT_EQ(test::ErrorOf([&] { TFileLoader(s).ReadString(value); }), kNoMappingMessage);
    EXPECT_EQ(value, "old");
    EXPECT_EQ(s.Position(), s.Size());  // the bytes are consumed all the same
  }
}

// The count is in bytes, and a zero byte is ordinary content here, unlike in the read without a
// count.
TEST(StreamHelperStrings, Counted) {
  TMemoryStream s = StreamOf({'G', 'M', 'D', 0, 0, 0, 0});
  TFileLoader in(s);
  std::string v;
  EXPECT_EQ(in.ReadString(v, 3), "GMD");
  EXPECT_EQ(s.Position(), 3);
  EXPECT_EQ(in.ReadString(v, 3), std::string(3, '\0'));
  EXPECT_EQ(in.ReadString(v, 0), "");
  EXPECT_EQ(s.Position(), 6);
  v = "old";
  EXPECT_EQ(test::ErrorOf([&] { in.ReadString(v, 3); }), "Stream read error");
  EXPECT_EQ(v, "old");

  // Three bytes end in the middle of the two-byte character C3 A9, so there are enough bytes but
  // they do not decode.
  TMemoryStream cut = StreamOf({'a', 'b', 0xC3, 0xA9});
  EXPECT_EQ(test::ErrorOf([&] { TFileLoader(cut).ReadString(v, 3); }), kNoMappingMessage);
}

TEST(StreamHelperStrings, WriteString) {
  TMemoryStream s;
  TFileLoader out(s);
  // Each result is the position after the write. The last call adds two text bytes and a zero to a
  // stream standing at 1, giving 4.
  EXPECT_EQ(out.WriteString("", false), 0);
  EXPECT_EQ(out.WriteString("", true), 1);
  EXPECT_EQ(out.WriteString("\xC3\xA9", true), 4);
  EXPECT_EQ(s.Bytes(), (Bytes{0, 0xC3, 0xA9, 0}));
}

TEST(StreamHelperAtOffset, PositionIsKept) {
  TMemoryStream s = StreamOf({'T', 'E', 'X', 0, 'n', 'a', 'm', 'e', 0});
  s.SetPosition(7);
  TFileLoader in(s);
  int32_t magic;
  std::string text;
  // Little-endian order puts the T (0x54) in the lowest byte and the zero in the highest, hence
  // 0x00584554. None of these three reads starts at 7, so a missing restore of the position would
  // show.
  EXPECT_EQ(in.ReadInt32At(magic, 0), 0x00584554);
  EXPECT_EQ(in.ReadStringAt(text, 4), "name");
  EXPECT_EQ(in.ReadStringAt(text, 3, 0), "TEX");
  EXPECT_EQ(s.Position(), 7);
  // A failed read leaves the position where it failed.
  EXPECT_EQ(test::ErrorOf([&] { in.ReadStringAt(text, 3, 7); }), "Stream read error");
  EXPECT_EQ(s.Position(), 7);
}

TEST(StreamHelperCopyBlock, ChunksAndPositions) {
  // A full chunk is 61440 bytes, so copying 61441 needs a second chunk for one last byte. The ten
  // spare bytes leave room for starting at offset 5.
  Bytes source(61441 + 10);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 7);
  TMemoryStream src = StreamOf(source), dst = StreamOf({1, 2});
  dst.SetPosition(2);
  EXPECT_EQ(TFileLoader(dst).CopyBlock(src, 5, 61441), 61441);
  EXPECT_EQ(src.Position(), 5 + 61441);
  EXPECT_EQ(dst.Position(), 2 + 61441);
  EXPECT_TRUE(std::equal(source.begin() + 5, source.begin() + 5 + 61441, dst.Memory() + 2));

  EXPECT_EQ(TFileLoader(dst).CopyBlock(src, 3, 0), 0);
  EXPECT_EQ(src.Position(), 3);  // set to Offset even when nothing is copied

  // The chunks before the short one stay written.
  TMemoryStream partial;
  // From offset 10 there are 61441 bytes left and 61446 are asked for: the first chunk fits, then
  // the second wants 6 and finds 1.
  EXPECT_EQ(test::ErrorOf([&] { TFileLoader(partial).CopyBlock(src, 10, 61441 + 5); }), "Stream read error");
  EXPECT_EQ(partial.Size(), 61440);
}

// A count of zero or less ignores the source position and copies from the start, so both calls
// deliver four bytes. A positive count starts at the current position: at 2 only two bytes are
// left for the three requested.
TEST(MemoryStream, CopyFromWholeStreamWhenCountNotPositive) {
  TMemoryStream src = StreamOf({1, 2, 3, 4}), dst;
  src.SetPosition(3);
  EXPECT_EQ(dst.CopyFrom(src, 0), 4);
  EXPECT_EQ(dst.CopyFrom(src, -5), 4);
  EXPECT_EQ(dst.Bytes(), (Bytes{1, 2, 3, 4, 1, 2, 3, 4}));
  src.SetPosition(2);
  EXPECT_THROW(dst.CopyFrom(src, 3), Error);
}

TEST(MemoryStream, FileErrorsNameThePathAndReason) {
  test::TempDir dir;
  TMemoryStream s;
  const std::string missing = dir / "missing.arc";
  EXPECT_EQ(test::ErrorOf([&] { s.LoadFromFile(missing); }),
            "Cannot open file \"" + missing + "\". " + test::MissingFileReason());
  const std::string noFolder = dir / "no/such/file";
  EXPECT_EQ(test::ErrorOf([&] { s.SaveToFile(noFolder); }),
            "Cannot create file \"" + noFolder + "\". " + test::MissingFolderReason());
}

TEST(MemoryStream, MappedFileIsReadAndCopiedOnlyWhenChanged) {
  test::TempDir dir;
  const Bytes original{'A', 'R', 'C', 0, 7, 0, 1, 0};
  test::WriteFileBytes(dir / "in.arc", original);
  test::WriteFileBytes(dir / "empty", {});
  TMemoryStream s, empty;
  s.MapFromFile(dir / "in.arc");
  empty.MapFromFile(dir / "empty");
  EXPECT_EQ(empty.Size(), 0);
  int32_t magic = 0;
  TFileLoader(s).ReadInt32(magic);
  EXPECT_EQ(magic, 0x00435241);
  EXPECT_EQ(s.Bytes(), original);

  // Changes go to the stream's own copy, never to the file.
  s.SetPosition(4);
  TFileLoader(s).WriteInt32(9);
  // Writing through the raw pointer must reach the private copy just as a stream write does. The
  // four-byte 9 before it covers bytes 4 to 7, which also turns the 1 at index 6 into 0.
  s.Memory()[0] = 'X';
  EXPECT_EQ(s.Bytes(), (Bytes{'X', 'R', 'C', 0, 9, 0, 0, 0}));
  EXPECT_EQ(test::ReadFileBytes(dir / "in.arc"), original);

  EXPECT_EQ(test::ErrorOf([&] { s.MapFromFile(dir / "missing"); }),
            "Cannot open file \"" + (dir / "missing") + "\". " + test::MissingFileReason());
}

// Buffers of several MB live in memory of their own: growing, shrinking, copying
// and freeing them keeps every byte.
TEST(MemoryStream, LargeBuffersKeepTheirBytes) {
  const size_t piece = (3 << 20) + 123;
  std::vector<uint8_t> pattern(piece);
  // Since 4096 * 7 is a multiple of 256, i * 7 alone would make all 4096-byte blocks identical.
  // Adding i / 4096 gives neighbouring blocks different bytes, so a misplaced block is noticed.
  for (size_t i = 0; i < piece; ++i) pattern[i] = static_cast<uint8_t>(i * 7 + i / 4096);
  TMemoryStream s;
  for (int round = 0; round < 3; ++round) s.Write(pattern.data(), static_cast<int64_t>(piece));
  // The copy is taken before the shrink and must keep all three pieces while the original is cut
  // to one piece and five bytes.
  const TMemoryStream copy = s;
  s.SetSize(static_cast<int64_t>(piece) + 5);
  ASSERT_EQ(copy.Size(), static_cast<int64_t>(3 * piece));
  for (int round = 0; round < 3; ++round)
    EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), copy.Memory() + round * piece)) << round;
  EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), s.Memory()));
  EXPECT_TRUE(std::equal(pattern.begin(), pattern.begin() + 5, s.Memory() + piece));
}

TEST(MemoryStream, SaveReplacesWholeAndLeavesNoTemporaryFile) {
  test::TempDir dir;
  // The earlier content is longer than the new three bytes, so a save that did not cut the file
  // would leave a tail.
  test::WriteFileText(dir / "f", "a much longer earlier content");
  TMemoryStream s = StreamOf({'n', 'e', 'w'});
  s.SaveToFile(dir / "f");
  EXPECT_EQ(test::ReadFileBytes(dir / "f"), s.Bytes());
  EXPECT_EQ(test::ListFiles(dir.path()), std::vector<std::string>{"f"});
}

}  // namespace
}  // namespace korvath
