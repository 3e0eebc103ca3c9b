// The kinds of archive entries, told from their first bytes, and what each
// kind becomes on disk: its file name suffix and its conversion each way, and
// how a list describes it.
// Export and import name the files by the same rule from the same stored
// content, so the import finds what the export wrote.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "formats/Tex.h"
#include "util/ByteBuffer.h"
#include "util/ByteSink.h"

namespace korvath {

struct EntryKind {
  const char* name;
  uint32_t magic;      // the first four bytes, little-endian; unused by the last row
  const char* suffix;  // the file's suffix; null: "." and the entry's three-byte extension in lower case
  // Writes the file's bytes for the content to out; null: the file is the content as it is.
  void (*exportFile)(std::span<const uint8_t> content, ByteSink& out, const std::string& fileName,
                     const WarningSink& warn);
  // The new content from the stored content and the file; null: the file as it is.
  // A file that the conversion passes over gets a warning.
  ByteBuffer (*importFile)(std::span<const uint8_t> content, std::span<const uint8_t> file,
                           const std::string& fileName, const WarningSink& warn);
  // What the content holds, in a few words for a list, from its first bytes
  // (the header of its format); empty when they do not say. Never fails.
  // Null: nothing to say.
  std::string (*describe)(std::span<const uint8_t> content);
};

// The row whose magic the content starts with, or the last row ("other"),
// also for content shorter than four bytes.
const EntryKind& KindOf(std::span<const uint8_t> content);
// The same, except that with `pictures` a texture that has a picture form
// (HasPictureForm) is the texture as a PNG image (PictureKind).
const EntryKind& KindOf(std::span<const uint8_t> content, bool pictures);
// A texture as its first level's picture, a ".png" file: the other form of
// the "TEX" row, which an export writes when asked for pictures and an import
// takes where it finds one.
const EntryKind& PictureKind();

// The entry's first three bytes as UTF-8 text, or "dat" when there are fewer,
// they are not well formed or they hold a "\" or "/".
std::string ThreeByteExtension(std::span<const uint8_t> content);

// The suffix of an entry's file after its base path. Only the content's
// first four bytes are read, so they may stand for the whole.
std::string FileSuffix(const EntryKind& kind, std::span<const uint8_t> content);

}  // namespace korvath
