// The files the tests, the fuzz seeds and the fixture writers are made of,
// built in one place: ARC archives, GMD message files, TEX textures, RIFF
// sounds and DDS images, each field written with a comment. Independent of the program's own
// code: archives are deflated and inflated with zlib itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvath::test {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, uint16_t v);
void Put32(Bytes& b, uint32_t v);
uint32_t Get32(const Bytes& b, size_t offset);
void Set32(Bytes& b, size_t offset, uint32_t v);
Bytes ToBytes(std::string_view text);
Bytes Concat(const std::vector<Bytes>& parts);
// Bytes that differ from one position to the next, so a misplaced copy shows.
Bytes Pattern(size_t size, uint8_t seed);
// A text file in UTF-16 with its byte-order mark.
Bytes Utf16(std::u16string_view text, bool bigEndian);

// zlib's own deflate (compress2) and inflate; Inflate fails unless the stream is complete.
Bytes Deflate(const Bytes& content, int level = 6);
Bytes Inflate(const uint8_t* data, size_t size);

// ---- ARC archives

// The 8-byte header: "ARC" and a zero byte, the version, the entry count.
Bytes ArcHeader(uint16_t count, uint16_t version = 7);
// One 80-byte record: the name bytes (at most 64, not terminated here), +64,
// ZSize, +72 and Offset.
Bytes ArcRecord(const Bytes& name, uint32_t zsize, uint32_t offset, uint32_t field64 = 0x11111111,
                uint32_t field72 = 0x22222222);

// One entry of an archive to build.
struct ArcEntrySpec {
  std::string name;  // at most 63 bytes are stored, then a zero byte
  Bytes content;
  uint32_t field64 = 0;
  uint32_t field72 = kSizeAndFlag;  // kSizeAndFlag: the content's size | 0x40000000
  int level = 6;                    // zlib level of the stored stream
  static constexpr uint32_t kSizeAndFlag = 0xFFFFFFFF;
};
// Header, table, then the entries' zlib streams in table order.
Bytes BuildArc(const std::vector<ArcEntrySpec>& entries);

// An archive read back: every record and its stream inflated with zlib.
struct ArcRecordRead {
  std::string name;
  uint32_t field64, field72;
  int32_t zsize, offset;
  Bytes content;
};
std::vector<ArcRecordRead> ParseArc(const Bytes& file);

// ---- GMD message files

// The header fields as stored; the name is "nm" unless given.
struct GmdSpec {
  int32_t labelCount = 0;
  int32_t stringCount = 0;
  int32_t labelBlockSize = 0;
  int32_t stringBlockSize = 0x5A5A5A5A;
  int32_t nameLength = 2;
  Bytes name = {'n', 'm'};
  Bytes rest;  // label block, strings and whatever follows them
};
// "GMD" and a zero byte, 16 bytes A0 to AF that no one interprets, the five
// header fields, the name and its zero byte, then rest.
Bytes MakeGmd(const GmdSpec& spec);
// A well-formed GMD holding these messages; with labelCount > 0 a label block
// of 0x5A bytes comes first.
Bytes GmdOf(const std::vector<std::string>& messages, int32_t labelCount = 0);

// ---- TEX textures

// A texture: the 16-byte header, the mip table, `filler` bytes 0xEE, then the
// levels, back to back unless gap, order or tail say otherwise. Mip count,
// width and height are packed into InfoOp.
struct TexSpec {
  uint8_t code;
  uint32_t width, height;
  std::vector<Bytes> levels;  // one per mip table entry
  size_t filler = 0;          // bytes between the mip table and the first level
  size_t gap = 0;             // bytes 0xDD between one level and the next laid down
  std::vector<size_t> order;  // the order in which the levels lie; empty: largest first
  size_t tail = 0;            // bytes 0xCC after the last level
};
Bytes MakeTex(const TexSpec& spec);
// Levels of a block-compressed texture of this size, each filled with Pattern.
std::vector<Bytes> BlockLevels(uint32_t blockBytes, int32_t width, int32_t height, int mips);
// Levels of the uncompressed code 7: four bytes a pixel.
std::vector<Bytes> RgbaLevels(int32_t width, int32_t height, int mips);

// ---- RIFF sounds

// One chunk: its FourCC, the size of its data, the data, and a zero pad byte
// after data of odd size.
Bytes RiffChunk(const char (&id)[5], const Bytes& data);
// "RIFF", the size of what follows, "WAVE", then the chunks.
Bytes MakeWave(const std::vector<Bytes>& chunks);
// The 16 bytes of data of a PCM "fmt " chunk.
Bytes WaveFormat(uint16_t channels, uint32_t rate, uint16_t bitsPerSample = 16);

// ---- DDS images

// The 128 bytes of a new DDS image as the export starts it: magic and header.
Bytes FreshDdsHeader();
// Offsets of DDS header fields in the file.
enum DdsField : size_t {
  kFlags = 8,
  kHeight = 12,
  kWidth = 16,
  kPitchOrLinearSize = 20,
  kMipMapCount = 28,
  kPfFlags = 80,
  kFourCC = 84,
  kRGBBitCount = 88,
  kRBitMask = 92,
  kGBitMask = 96,
  kBBitMask = 100,
  kABitMask = 104,
  kCaps = 108,
  kDxgiFormat = 128,
};
uint32_t FourCC(const char (&s)[5]);
// A DDS file: the fresh header with these fields, the DX10 header when the
// pixel format flags hold DDPF_FOURCC (4) and the FourCC is "DX10", then data.
Bytes DdsFile(uint32_t fourCC, uint32_t pfFlags, uint32_t width, uint32_t height, uint32_t mips, const Bytes& data,
              uint32_t dxgi = 0);

}  // namespace korvath::test
