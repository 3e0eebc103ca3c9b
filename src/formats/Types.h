// The kind of an archive entry, told from its first bytes, and the file name
// and conversion that follow from it. Export and import apply the same naming
// rule to the same stored content, so the import finds what the export wrote.
#pragma once

#include <cstdint>
#include <string>

#include "util/MemoryStream.h"
#include "util/Platform.h"

namespace korvath {

inline constexpr int32_t kMagicGMD = 0x00444D47;   // "GMD\0"
inline constexpr int32_t kMagicTEX = 0x00584554;   // "TEX\0"
inline constexpr int32_t kMagicRIFF = 0x46464952;  // "RIFF"

struct TKind {
  std::string FileExt;   // the first three bytes as UTF-8, or "dat" when they are not
  int32_t FileMagic = 0; // the first four bytes, little-endian
};

// The three-byte extension of an entry: its first three bytes as UTF-8 text,
// or "dat" when there are fewer or they are not well formed.
std::string ReadFileExt(TMemoryStream& Stream);
// Reads the extension and the magic at offset 0 (the magic read is exact and
// fails with "Stream read error" on fewer than four bytes). Leaves the position at 0.
TKind ReadKind(TMemoryStream& Stream);
// Base followed by the extension of the entry's kind.
std::string KindFileName(const TKind& Kind, const std::string& Base);

// The file that one inflated entry is exported as.
struct TExportedFile {
  std::string Suffix;  // what follows the base path: ".txt", ".dds", ".wav", "." + extension
  TMemoryStream Data;  // the file's bytes
};
// Converts one inflated entry: GMD to text, TEX to DDS, every other kind as it
// is (Content is then taken over into Data). Base names the file in messages.
TExportedFile ConvertByType(TMemoryStream& Content, const std::string& Base, IConsole& Console);

// Writes one inflated entry to its file, converting GMD to text and TEX to DDS.
void SaveByType(TMemoryStream& Stream, const std::string& Base, IConsole& Console);
// Fills the empty Dest with the entry's new content: its file converted back
// where one exists, else a copy of Source.
void LoadByType(TMemoryStream& Source, TMemoryStream& Dest, const std::string& Base);

}  // namespace korvath
