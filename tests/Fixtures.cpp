/*
 * Builds archives, message files, textures, waves and DDS files as byte vectors in memory, and
 * takes archives apart again. Formats are appended front to back through Put16 and Put32, low byte
 * first, so each append must stay in its place. Where a header needs offsets or sizes of what
 * follows, the payload is gathered in a second buffer first. BuildArc joins ArcHeader, ArcRecord
 * and Deflate, and ParseArc goes the other way with Get32 and Inflate. The functions share no
 * state, and the same arguments give the same bytes.
 */
#include "Fixtures.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace korvath::test {

void Put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Each byte is widened before its shift, since a top byte of 0x80 or more would not fit a signed
// int. A read past the end throws from at().
uint32_t Get32(const Bytes& b, size_t offset) {
  return static_cast<uint32_t>(b.at(offset)) | static_cast<uint32_t>(b.at(offset + 1)) << 8 |
         static_cast<uint32_t>(b.at(offset + 2)) << 16 | static_cast<uint32_t>(b.at(offset + 3)) << 24;
}

// Overwrites four bytes that must already exist; it never grows the vector.
void Set32(Bytes& b, size_t offset, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) b.at(offset + i) = static_cast<uint8_t>(v >> (8 * i));
}

Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes Concat(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

Bytes Pattern(size_t size, uint8_t seed) {
  Bytes b(size);
  // The step of 7 alone would repeat after 256 bytes, as 7 * 256 is 0 in a byte. The (i >> 8) term
  // shifts each further block by one, so byte 256 is seed + 1 and data moved by a whole block is
  // noticed.
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return b;
}

// Starts with the byte order mark, then writes each code unit as it is; a surrogate pair is simply
// two units.
Bytes Utf16(std::u16string_view text, bool bigEndian) {
  Bytes file = bigEndian ? Bytes{0xFE, 0xFF} : Bytes{0xFF, 0xFE};
  for (const char16_t c : text) {
    const auto high = static_cast<uint8_t>(c >> 8), low = static_cast<uint8_t>(c & 0xFF);
    file.insert(file.end(), {bigEndian ? high : low, bigEndian ? low : high});
  }
  return file;
}

Bytes Deflate(const Bytes& content, int level) {
  // size goes in as the room available, the worst case for this length, and comes back as the
  // length used, which the final resize cuts to.
  uLongf size = compressBound(static_cast<uLong>(content.size()));
  Bytes out(size);
  if (compress2(out.data(), &size, content.data(), static_cast<uLong>(content.size()), level) != Z_OK)
    throw std::runtime_error("compress2 failed");
  out.resize(size);
  return out;
}

// Collects output in 64 KB pieces until zlib reports something other than Z_OK. Bytes after the
// end of the stream are ignored; input that stops early ends in an error code and throws.
Bytes Inflate(const uint8_t* data, size_t size) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw std::runtime_error("inflateInit failed");
  Bytes out;
  uint8_t chunk[65536];
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  int rc;
  do {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
  } while (rc == Z_OK);
  // Comes before the check so that zlib's state is also freed when the stream is bad.
  inflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("inflate failed");
  return out;
}

Bytes ArcHeader(uint16_t count, uint16_t version) {
  Bytes b = {'A', 'R', 'C', 0};  // magic
  Put16(b, version);
  Put16(b, count);
  return b;
}

// Gives exactly 80 bytes: 64 for the name and four 32-bit fields. A name of 64 bytes or more fills
// its field and leaves no zero byte.
Bytes ArcRecord(const Bytes& name, uint32_t zsize, uint32_t offset, uint32_t field64, uint32_t field72) {
  Bytes r(name.begin(), name.begin() + static_cast<long>(std::min<size_t>(name.size(), 64)));  // Name
  r.resize(64, 0);
  Put32(r, field64);  // +64, not interpreted
  Put32(r, zsize);    // ZSize
  Put32(r, field72);  // +72: inflated size and flags
  Put32(r, offset);   // Offset
  return r;
}

Bytes BuildArc(const std::vector<ArcEntrySpec>& entries) {
  Bytes file = ArcHeader(static_cast<uint16_t>(entries.size()));
  // Offsets count from the start of the file, so the table's full size must be known before the
  // first record. With two entries the table ends at 8 + 160 = 168; if the first stream takes 20
  // bytes, the second starts at 188.
  const size_t tableEnd = file.size() + 80 * entries.size();
  Bytes data;
  for (const ArcEntrySpec& e : entries) {
    const Bytes z = Deflate(e.content, e.level);
    // kSizeAndFlag asks for the derived value: 5 bytes of content give 0x40000005. Any other value
    // is stored untouched, so a test can set a size that disagrees with the content.
    const uint32_t field72 = e.field72 == ArcEntrySpec::kSizeAndFlag
                                 ? static_cast<uint32_t>(e.content.size()) | 0x40000000
                                 : e.field72;
    // Cut to 63 bytes, one less than ArcRecord allows, so the stored name keeps a closing zero.
    const Bytes name(e.name.begin(), e.name.begin() + static_cast<long>(std::min<size_t>(e.name.size(), 63)));
    const Bytes record = ArcRecord(name, static_cast<uint32_t>(z.size()), static_cast<uint32_t>(tableEnd + data.size()),
                                   e.field64, field72);
    file.insert(file.end(), record.begin(), record.end());
    data.insert(data.end(), z.begin(), z.end());
  }
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

// Trusts the count in bytes 6 and 7 and inflates every entry at once, so one damaged stream makes
// the whole call throw.
std::vector<ArcRecordRead> ParseArc(const Bytes& file) {
  std::vector<ArcRecordRead> records(static_cast<size_t>(file.at(6) | file.at(7) << 8));
  for (size_t i = 0; i < records.size(); ++i) {
    const size_t r = 8 + 80 * i;
    ArcRecordRead& rec = records[i];
    // The length is capped at 64 because a name that fills its field has no zero byte to stop at.
    rec.name.assign(reinterpret_cast<const char*>(&file.at(r)), strnlen(reinterpret_cast<const char*>(&file[r]), 64));
    rec.field64 = Get32(file, r + 64);
    rec.zsize = static_cast<int32_t>(Get32(file, r + 68));
    rec.field72 = Get32(file, r + 72);
    rec.offset = static_cast<int32_t>(Get32(file, r + 76));
    rec.content = Inflate(&file.at(static_cast<size_t>(rec.offset)), static_cast<size_t>(rec.zsize));
  }
  return records;
}

// Counts and sizes are written as the spec gives them, without comparing them to the name or the
// rest, so headers that contradict their content can be built.
Bytes MakeGmd(const GmdSpec& s) {
  Bytes b = {'G', 'M', 'D', 0};                       // magic
  for (uint8_t v = 0xA0; v <= 0xAF; ++v) b.push_back(v);  // not interpreted
  Put32(b, static_cast<uint32_t>(s.labelCount));      // LabelCount
  Put32(b, static_cast<uint32_t>(s.stringCount));     // StringCount
  Put32(b, static_cast<uint32_t>(s.labelBlockSize));  // LabelBlockSize
  Put32(b, static_cast<uint32_t>(s.stringBlockSize)); // StringBlockSize
  Put32(b, static_cast<uint32_t>(s.nameLength));      // NameLength
  b.insert(b.end(), s.name.begin(), s.name.end());    // the name and its zero byte
  b.push_back(0);
  b.insert(b.end(), s.rest.begin(), s.rest.end());
  return b;
}

Bytes GmdOf(const std::vector<std::string>& messages, int32_t labelCount) {
  constexpr int32_t kLabelBlockSize = 8;
  Bytes strings;
  for (const std::string& m : messages) {
    strings.insert(strings.end(), m.begin(), m.end());
    strings.push_back(0);
  }
  GmdSpec spec;
  spec.labelCount = labelCount;
  spec.stringCount = static_cast<int32_t>(messages.size());
  spec.labelBlockSize = kLabelBlockSize;
  spec.stringBlockSize = static_cast<int32_t>(strings.size());
  // Filler stands in for the label data, so the strings start after it: one label gives 32 + 2048
  // + 8 = 2088 bytes. Without labels the strings follow the name directly, though the header still
  // states a label block of 8.
  if (labelCount > 0) spec.rest.assign(static_cast<size_t>(labelCount) * 32 + 2048 + kLabelBlockSize, 0x5A);
  spec.rest.insert(spec.rest.end(), strings.begin(), strings.end());
  return MakeGmd(spec);
}

Bytes MakeTex(const TexSpec& spec) {
  Bytes b = {'T', 'E', 'X', 0};                                                                     // magic
  Put32(b, 0x9D);                                                                                   // not interpreted
  // Level count in the low 6 bits, width in the next 13, height in the top 13. One level of 8 by 8
  // gives 0x00400201; a larger value would spill into its neighbour.
  Put32(b, static_cast<uint32_t>(spec.levels.size()) | spec.width << 6 | spec.height << 19);        // InfoOp
  b.push_back(0x11);                                                                                // UnkMips
  b.push_back(spec.code);                                                                           // PIXELFORMAT
  Put16(b, 0x0001);                                                                                 // UnkOne
  // The order in which levels lie in the file; levels past its end follow in sequence, so {1, 0}
  // with three levels becomes 1, 0, 2. A shorter order must permute the first indices, or a level
  // is laid twice and another not at all.
  std::vector<size_t> order = spec.order;
  for (size_t i = order.size(); i < spec.levels.size(); ++i) order.push_back(i);
  // Lay the levels down first, noting where each starts.
  Bytes data(spec.filler, 0xEE);
  std::vector<uint32_t> offsets(spec.levels.size());
  // b holds 16 bytes here and the table adds 8 per level, so with two levels and 4 bytes of filler
  // the first level laid starts at 36.
  const size_t start = b.size() + 8 * spec.levels.size();
  for (size_t k = 0; k < order.size(); ++k) {
    if (k > 0) data.resize(data.size() + spec.gap, 0xDD);
    offsets[order[k]] = static_cast<uint32_t>(start + data.size());
    data.insert(data.end(), spec.levels[order[k]].begin(), spec.levels[order[k]].end());
  }
  data.resize(data.size() + spec.tail, 0xCC);
  // The table stays in level order whatever the order of the data.
  for (size_t i = 0; i < spec.levels.size(); ++i) {
    Put32(b, offsets[i]);  // Offset
    Put32(b, 0);           // Padding
  }
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

std::vector<Bytes> BlockLevels(uint32_t blockBytes, int32_t width, int32_t height, int mips) {
  std::vector<Bytes> levels;
  for (int i = 0; i < mips; ++i, width /= 2, height /= 2) {
    // Sides round up to whole 4 by 4 blocks, with at least one, since halving can reach 0. For 8
    // by 8 at 8 bytes a block the levels take 32, 8, 8 and 8 bytes; the seed tells equal sizes
    // apart.
    const auto blocks = static_cast<size_t>(std::max((width + 3) / 4, 1) * std::max((height + 3) / 4, 1));
    levels.push_back(Pattern(blocks * blockBytes, static_cast<uint8_t>(i * 40 + 1)));
  }
  return levels;
}

// All levels share one seed, so a smaller level equals the start of a larger one and only lengths
// differ.
std::vector<Bytes> RgbaLevels(int32_t width, int32_t height, int mips) {
  std::vector<Bytes> levels;
  for (int i = 0; i < mips; ++i, width /= 2, height /= 2)
    levels.push_back(Pattern(static_cast<size_t>(std::max(width, 1) * std::max(height, 1) * 4), 5));
  return levels;
}

Bytes RiffChunk(const char (&id)[5], const Bytes& data) {
  Bytes b;
  Put32(b, FourCC(id));                          // chunk id
  // The size leaves out the pad byte: 3 bytes of data state 3 but take 12 with the header.
  Put32(b, static_cast<uint32_t>(data.size()));  // size of the data
  b.insert(b.end(), data.begin(), data.end());
  if (data.size() % 2 != 0) b.push_back(0);  // pad byte
  return b;
}

Bytes MakeWave(const std::vector<Bytes>& chunks) {
  const Bytes body = Concat({ToBytes("WAVE"), Concat(chunks)});  // form type, chunks
  Bytes b = ToBytes("RIFF");                                     // magic
  // Counts the form type and the chunks but not the 8 bytes before them, so a wave without chunks
  // states 4 and is 12 bytes long.
  Put32(b, static_cast<uint32_t>(body.size()));                  // size of what follows
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// Gives only the 16 bytes of chunk data; RiffChunk adds the id and size. Stereo at 16 bits has a
// block of 4 bytes.
Bytes WaveFormat(uint16_t channels, uint32_t rate, uint16_t bitsPerSample) {
  const auto blockAlign = static_cast<uint16_t>(channels * bitsPerSample / 8);
  Bytes b;
  Put16(b, 1);                  // wFormatTag: PCM
  Put16(b, channels);           // nChannels
  Put32(b, rate);               // nSamplesPerSec
  Put32(b, rate * blockAlign);  // nAvgBytesPerSec
  Put16(b, blockAlign);         // nBlockAlign
  Put16(b, bitsPerSample);      // wBitsPerSample
  return b;
}

Bytes FreshDdsHeader() {
  Bytes b = {'D', 'D', 'S', ' '};           // magic
  Put32(b, 124);                            // dwSize
  Put32(b, 0x1007);                         // dwFlags: CAPS | HEIGHT | WIDTH | PIXELFORMAT
  for (int i = 0; i < 5; ++i) Put32(b, 0);  // dwHeight, dwWidth, dwPitchOrLinearSize, dwDepth, dwMipMapCount
  for (char c : std::string_view("Created by Tavinel")) b.push_back(static_cast<uint8_t>(c));  // dwReserved1
  // The 18 letters and 26 zeros make 44 bytes, eleven 32-bit values. A text of another length
  // needs another fill, or every later field moves and the header is no longer 128 bytes.
  b.resize(b.size() + 26, 0);                                                                  // rest of dwReserved1
  Put32(b, 32);                             // ddspf.dwSize
  Put32(b, 4);                              // ddspf.dwFlags: FOURCC
  for (int i = 0; i < 6; ++i) Put32(b, 0);  // dwFourCC, dwRGBBitCount, four masks
  Put32(b, 0x1000);                         // dwCaps: TEXTURE
  for (int i = 0; i < 4; ++i) Put32(b, 0);  // dwCaps2, dwCaps3, dwCaps4, dwReserved2
  return b;
}

// The first letter lands in the lowest byte, so Put32 writes the letters in reading order.
uint32_t FourCC(const char (&s)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) | static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

Bytes DdsFile(uint32_t fourCC, uint32_t pfFlags, uint32_t width, uint32_t height, uint32_t mips, const Bytes& data,
              uint32_t dxgi) {
  Bytes b = FreshDdsHeader();
  Set32(b, kWidth, width);
  Set32(b, kHeight, height);
  Set32(b, kMipMapCount, mips);
  Set32(b, kPfFlags, pfFlags);
  Set32(b, kFourCC, fourCC);
  // The 20 extra bytes go in only if the flags mark the code as valid and it is DX10; pixel data
  // then starts at 148 instead of 128.
  if ((pfFlags & 4) != 0 && fourCC == FourCC("DX10")) {
    Put32(b, dxgi);  // DXGIFormat
    Put32(b, 3);     // ResourceDimension: two-dimensional texture
    Put32(b, 0);     // MiscFlag
    Put32(b, 1);     // ArraySize
    Put32(b, 0);     // MiscFlags2
  }
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

}  // namespace korvath::test
