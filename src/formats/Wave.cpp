#include "formats/Wave.h"

#include <cstdio>
#include <optional>

#include "formats/Dds.h"
#include "util/ByteReader.h"

namespace korvath {

namespace {

constexpr uint32_t kWave = MakeFourCC('W', 'A', 'V', 'E');
constexpr uint32_t kFmt = MakeFourCC('f', 'm', 't', ' ');
constexpr uint32_t kData = MakeFourCC('d', 'a', 't', 'a');
constexpr size_t kFormatStart = 12;  // after "RIFF", the size of the form and "WAVE": its first chunk
constexpr size_t kChunkHeaderSize = 8;
constexpr size_t kFmtFieldsSize = 8;   // wFormatTag, nChannels, nSamplesPerSec
constexpr size_t kFmtFullSize = 16;    // and nAvgBytesPerSec, nBlockAlign, wBitsPerSample

struct SoundFormat {
  uint16_t tag = 0, channels = 0, bits = 0;
  uint32_t rate = 0, bytesPerSecond = 0;
  bool full = false;  // the fields after the rate are there
};

// What the chunks say: the format, and the size of the data as far as the
// content holds it. Chunk after chunk: an id, the size of its data, the data,
// and a pad byte after data of odd size. Every size is checked against what
// is left before it is skipped, so a damaged one ends the walk.
struct SoundChunks {
  std::optional<SoundFormat> format;
  std::optional<uint64_t> dataSize;
};

SoundChunks ReadChunks(std::span<const uint8_t> riff, bool wantData) {
  SoundChunks chunks;
  if (riff.size() < kFormatStart || ByteReader(riff, 8).ReadU32() != kWave) return chunks;
  ByteReader in(riff, kFormatStart);
  while (in.Remaining() >= kChunkHeaderSize) {
    const uint32_t id = in.ReadU32();
    const uint32_t size = in.ReadU32();
    if (id == kFmt) {
      if (size < kFmtFieldsSize || in.Remaining() < kFmtFieldsSize) return chunks;
      const size_t start = in.Offset();
      SoundFormat format;
      format.tag = in.ReadU16();
      format.channels = in.ReadU16();
      format.rate = in.ReadU32();
      if (size >= kFmtFullSize && in.Remaining() >= kFmtFullSize - kFmtFieldsSize) {
        format.bytesPerSecond = in.ReadU32();
        in.Skip(2);  // nBlockAlign
        format.bits = in.ReadU16();
        format.full = true;
      }
      chunks.format = format;
      if (!wantData) return chunks;
      in = ByteReader(riff, start);
    } else if (id == kData && chunks.format) {
      chunks.dataSize = std::min<uint64_t>(size, in.Remaining());
      return chunks;
    }
    const uint64_t padded = uint64_t{size} + (size & 1);
    if (padded > in.Remaining()) return chunks;
    in.Skip(static_cast<size_t>(padded));
  }
  return chunks;
}

std::string ChannelsAndRate(const SoundFormat& format) {
  return std::to_string(format.channels) + (format.channels == 1 ? " channel " : " channels ") +
         std::to_string(format.rate) + " Hz";
}

std::string EncodingName(const SoundFormat& format) {
  char tag[16];
  switch (format.tag) {
    case 1:
      return "PCM";
    case 2:
      return "MS ADPCM";
    case 3:
      return "float";
    case 0x11:
      return "IMA ADPCM";
    case 0xFFFE:
      return "extensible";
    default:
      std::snprintf(tag, sizeof tag, "format 0x%04X", format.tag);
      return tag;
  }
}

}  // namespace

std::string DescribeSound(std::span<const uint8_t> riff) {
  const SoundChunks chunks = ReadChunks(riff, false);
  return chunks.format ? ChannelsAndRate(*chunks.format) : std::string();
}

std::string SoundDetails(std::span<const uint8_t> riff) {
  const SoundChunks chunks = ReadChunks(riff, true);
  if (!chunks.format) return {};
  const SoundFormat& format = *chunks.format;
  std::string details = EncodingName(format);
  if (format.full && format.bits != 0) details.append(" ").append(std::to_string(format.bits)).append("-bit");
  details.append(", ").append(ChannelsAndRate(format));
  if (chunks.dataSize && format.bytesPerSecond != 0) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, ", %.2f s",
                  static_cast<double>(*chunks.dataSize) / static_cast<double>(format.bytesPerSecond));
    details += seconds;
  }
  return details;
}

}  // namespace korvath
