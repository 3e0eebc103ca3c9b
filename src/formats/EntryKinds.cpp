#include "formats/EntryKinds.h"

#include "formats/Gmd.h"
#include "formats/Wave.h"
#include "util/ByteReader.h"
#include "util/Error.h"
#include "util/Text.h"

namespace korvath {

namespace {

constexpr EntryKind kKinds[] = {
    {"GMD", 0x00444D47, ".txt",  // "GMD" and a zero byte: messages as text
     [](std::span<const uint8_t> content, ByteSink& out, const std::string&, const WarningSink&) {
       GmdToText(content, out);
     },
     [](std::span<const uint8_t> content, std::span<const uint8_t> file, const std::string& fileName,
        const WarningSink&) { return GmdFromText(content, file, fileName); },
     DescribeMessages},
    {"TEX", 0x00584554, ".dds", TexToDds, TexFromDds,  // "TEX" and a zero byte: a texture as a DDS image
     DescribeTexture},
    {"RIFF", 0x46464952, ".wav", nullptr, nullptr, DescribeSound},  // "RIFF": audio as it is
    {"other", 0, nullptr, nullptr, nullptr, nullptr},
};

constexpr EntryKind kPicture = {"TEX", 0x00584554, ".png", TexToPng, TexFromPng, DescribeTexture};

}  // namespace

const EntryKind& PictureKind() { return kPicture; }

const EntryKind& KindOf(std::span<const uint8_t> content, bool pictures) {
  const EntryKind& kind = KindOf(content);
  return pictures && kind.magic == kPicture.magic && HasPictureForm(content) ? kPicture : kind;
}

const EntryKind& KindOf(std::span<const uint8_t> content) {
  const EntryKind& other = kKinds[std::size(kKinds) - 1];
  // Every magic is four bytes: a shorter entry (an emptied file, say) has none.
  if (content.size() < 4) return other;
  const uint32_t magic = ByteReader(content).ReadU32();
  for (const EntryKind& kind : std::span(kKinds).first(std::size(kKinds) - 1))
    if (kind.magic == magic) return kind;
  return other;
}

std::string ThreeByteExtension(std::span<const uint8_t> content) {
  if (content.size() < 3 || !IsWellFormedUtf8(content.first(3))) return "dat";
  std::string extension(content.begin(), content.begin() + 3);
  // A separator would make the suffix a folder level of its own.
  if (extension.find_first_of("\\/") != std::string::npos) return "dat";
  return extension;
}

std::string FileSuffix(const EntryKind& kind, std::span<const uint8_t> content) {
  if (kind.suffix) return kind.suffix;
  // A U+0000 in the extension ends the name there, as the file system sees it.
  std::string suffix(1, '.');
  suffix += LowerAscii(ThreeByteExtension(content)).c_str();
  return suffix;
}

}  // namespace korvath
