/*
 * Settles an archive entry's file name and conversion from its first bytes, both on the way out
 * and on the way back. ConvertByType and LoadByType each begin with ReadKind and KindFileName, so
 * the same stored content and base path lead to the same name. An import therefore takes the name
 * from Source, the stored content, and not from the edited file. Sounds have a case for their name
 * but none for conversion, so their bytes go through the default branches.
 */
#include "formats/Types.h"

#include "formats/GMD.h"
#include "formats/TEX.h"
#include "util/Error.h"
#include "util/StreamHelper.h"
#include "util/Text.h"

namespace korvath {

std::string ReadFileExt(TMemoryStream& Stream) {
  std::string ext;
  try {
    TFileLoader(Stream).ReadStringAt(ext, 3, 0);
  } catch (const Error&) {
    ext = "dat";
  }
  return ext;
}

TKind ReadKind(TMemoryStream& Stream) {
  Stream.SetPosition(0);
  TKind kind;
  kind.FileExt = ReadFileExt(Stream);
  Stream.SetPosition(0);
  TFileLoader(Stream).ReadInt32At(kind.FileMagic, 0);
  return kind;
}

std::string KindFileName(const TKind& Kind, const std::string& Base) {
  switch (Kind.FileMagic) {
    case kMagicGMD:
      return Base + ".txt";
    case kMagicTEX:
      return Base + ".dds";
    case kMagicRIFF:
      return Base + ".wav";
    default:
      // A U+0000 in the extension ends the name there, as the file system sees it.
      return Base + "." + LowerAscii(Kind.FileExt).c_str();
  }
}

TExportedFile ConvertByType(TMemoryStream& Content, const std::string& Base, IConsole& Console) {
  const TKind kind = ReadKind(Content);
  const std::string name = KindFileName(kind, Base);
  // The name starts with Base, so dropping that many characters leaves the suffix: "ui.dds" with
  // base "ui" gives ".dds".
  TExportedFile file{name.substr(Base.size()), {}};
  switch (kind.FileMagic) {
    case kMagicGMD:
      file.Data = TMemoryStream(GMDToText(Content));
      break;
    case kMagicTEX:
      TEXToDDS(Content, name, Console, file.Data);
      break;
    default:
      file.Data = std::move(Content);
  }
  return file;
}

void SaveByType(TMemoryStream& Stream, const std::string& Base, IConsole& Console) {
  // Stream may not be used for its content after this, since an unconverted kind is moved into
  // file.Data.
  const TExportedFile file = ConvertByType(Stream, Base, Console);
  file.Data.SaveToFile(Base + file.Suffix);
}

void LoadByType(TMemoryStream& Source, TMemoryStream& Dest, const std::string& Base) {
  const TKind kind = ReadKind(Source);
  const std::string name = KindFileName(kind, Base);
  if (!platform::FileExists(name)) {
    Dest.CopyFrom(Source, 0);
    return;
  }
  switch (kind.FileMagic) {
    case kMagicGMD:
      ImportGMD(Source, Dest, name);
      break;
    case kMagicTEX:
      ImportTEX(Source, Dest, name);
      break;
    default:
      Dest.LoadFromFile(name);
  }
}

}  // namespace korvath
