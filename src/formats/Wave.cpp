#include "formats/Wave.h"

#include "formats/Dds.h"
#include "util/ByteReader.h"

namespace korvath {

namespace {

constexpr uint32_t kWave = MakeFourCC('W', 'A', 'V', 'E');
constexpr uint32_t kFmt = MakeFourCC('f', 'm', 't', ' ');
constexpr size_t kFormatStart = 12;  // after "RIFF", the size of the form and "WAVE": its first chunk
constexpr size_t kChunkHeaderSize = 8;
constexpr size_t kFmtFieldsSize = 8;  // wFormatTag, nChannels, nSamplesPerSec

}  // namespace

std::string DescribeSound(std::span<const uint8_t> riff) {
  if (riff.size() < kFormatStart || ByteReader(riff, 8).ReadU32() != kWave) return {};
  // Chunk after chunk: an id, the size of its data, the data, and a pad byte
  // after data of odd size. Every size is checked against what is left
  // before it is skipped, so a damaged one ends the walk.
  ByteReader in(riff, kFormatStart);
  while (in.Remaining() >= kChunkHeaderSize) {
    const uint32_t id = in.ReadU32();
    const uint32_t size = in.ReadU32();
    if (id == kFmt) {
      if (size < kFmtFieldsSize || in.Remaining() < kFmtFieldsSize) return {};
      in.Skip(2);  // wFormatTag
      const uint16_t channels = in.ReadU16();
      const uint32_t rate = in.ReadU32();
      return std::to_string(channels) + (channels == 1 ? " channel " : " channels ") + std::to_string(rate) + " Hz";
    }
    const uint64_t padded = uint64_t{size} + (size & 1);
    if (padded > in.Remaining()) return {};
    in.Skip(static_cast<size_t>(padded));
  }
  return {};
}

}  // namespace korvath
