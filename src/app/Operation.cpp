#include "app/Operation.h"

#include <exception>
#include <new>

#include "formats/Types.h"
#include "util/Compression.h"
#include "util/Error.h"
#include "util/Paths.h"
#include "util/StreamHelper.h"
#include "util/Text.h"

namespace korvath {

namespace {

constexpr const char* kUsageLines[] = {
    "Usage: [option] <File.arc> <OutputFolder>",
    "Options: -e = Export Files",
    "         -i = Import Files",
    "         -h = This Help",
};

constexpr int32_t kArcMagic = 0x00435241;  // "ARC\0"
constexpr uint16_t kArcVersion = 7;
constexpr int64_t kHeaderSize = 8;
constexpr int64_t kRecordSize = 80;
constexpr int64_t kZSizeField = 68;
constexpr int64_t kSizeField = 72;  // inflated size in the low 29 bits, flags above

// True when one level of the name, between "\" or "/" delimiters or at either end, is "..".
bool HasParentLevel(const std::string& name) {
  size_t start = 0;
  for (;;) {
    const size_t end = name.find_first_of("\\/", start);
    const std::string_view level(name.data() + start,
                                 (end == std::string::npos ? name.size() : end) - start);
    if (level == "..") return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

// Runs the per-entry steps after a failed inflation as well, then reports the
// inflation's error; an error of the later steps wins.
template <typename Inflate, typename Rest>
void InflateThen(Inflate inflate, Rest rest) {
  std::exception_ptr inflateError;
  try {
    inflate();
  } catch (const Error&) {
    inflateError = std::current_exception();
  }
  rest();
  if (inflateError) std::rethrow_exception(inflateError);
}

}  // namespace

int ExitCode(TOutcome outcome) {
  switch (outcome) {
    case TOutcome::Completed:
    case TOutcome::Usage:
      return 0;
    case TOutcome::Refused:
    case TOutcome::Failed:
      return 1;
    case TOutcome::UsageError:
      return 2;
  }
  return 1;
}

void PrintTitle(IConsole& Console, const std::string& ExeFolder) {
  Console.WriteLine(kProgramTitle);
  Console.WriteLine(kByline);
  Console.WriteLine(kWebAddress);
  Console.WriteLine("");

  const std::string readme = ExeFolder + kReadmeName;
  if (platform::FileExists(readme)) return;
  std::string text;
  for (const char* line : {kProgramTitle, kByline, kWebAddress, ""}) text.append(line).append("\r\n");
  for (const char* line : kUsageLines) text.append(line).append("\r\n");
  try {
    platform::SaveFile(readme, text.data(), text.size());
  } catch (const Error& e) {
    // A read-only program folder must not make the program unusable.
    Console.WriteError(std::string("Warning: ") + e.what());
  }
}

void PrintUsage(IConsole& Console) {
  Console.WriteLine("");
  for (const char* line : kUsageLines) Console.WriteLine(line);
  Console.WriteLine("");
}

TOutcome RunOperation(const TOptions& Options, IConsole& Console) {
  if (Options.Option.empty() || Options.InputFile.empty() || Options.OutputFolder.empty()) {
    Console.WriteLine("Error: Missing command-line argument!");
    PrintUsage(Console);
    return TOutcome::UsageError;
  }
  bool (*operation)(const TOptions&, IConsole&) = nullptr;
  if (Options.Option == "-e") {
    operation = ExportFiles;
  } else if (Options.Option == "-i") {
    operation = ImportFiles;
  } else if (Options.Option == "-h") {
    PrintUsage(Console);
    return TOutcome::Usage;
  } else {
    Console.WriteLine("Error: Wrong command-line argument (" + Options.Option + ")");
    PrintUsage(Console);
    return TOutcome::UsageError;
  }
  try {
    return operation(Options, Console) ? TOutcome::Completed : TOutcome::Refused;
  } catch (const std::bad_alloc&) {
    Console.WriteLine("ERROR: Out of memory");
  } catch (const std::exception& e) {
    Console.WriteLine(std::string("ERROR: ") + e.what());
  }
  return TOutcome::Failed;
}

std::vector<TZFiles> ReadEntryTable(TMemoryStream& Archive, int32_t N) {
  if (N < 0) throw Error("Range check error");
  TFileLoader in(Archive);
  std::vector<TZFiles> table(static_cast<size_t>(N));
  for (TZFiles& entry : table) {
    const int64_t start = Archive.Position();
    in.ReadStringAt(entry.Name, start);
    Archive.SetPosition(start + kZSizeField);
    in.ReadInt32(entry.ZSize);
    Archive.Seek(4);
    in.ReadInt32(entry.Offset);
    if (HasParentLevel(entry.Name))
      throw Error("Refused entry name \"" + entry.Name + "\": a \"..\" level would leave the folder");
  }
  return table;
}

bool OpenArchive(const std::string& InputFile, const std::string& Announcement,
                 IConsole& Console, TArchive& Archive) {
  Archive.Stream.LoadFromFile(InputFile);
  Console.WriteLine(Announcement);
  Console.WriteLine("");

  TFileLoader in(Archive.Stream);
  int32_t magic;
  uint16_t version, count;
  in.ReadInt32(magic);
  in.ReadUInt16(version);
  if (magic != kArcMagic || version != kArcVersion) {
    Console.WriteLine("This is not a valid ARC file. Aborting...");
    Archive.Stream.Clear();
    PrintUsage(Console);
    return false;
  }
  const int32_t n = static_cast<int16_t>(in.ReadUInt16(count));
  Console.WriteLine("File Count: " + std::to_string(n));
  Console.WriteLine("");
  Archive.Table = ReadEntryTable(Archive.Stream, n);
  return true;
}

bool ExportFiles(const TOptions& Options, IConsole& Console) {
  TArchive archive;
  if (!OpenArchive(Options.InputFile,
                   "Exporting files from " + FilePart(Options.InputFile) + " to " +
                       FilePart(Options.OutputFolder) + "...",
                   Console, archive))
    return false;

  TMemoryStream content, packed;
  const std::string count = std::to_string(archive.Table.size());
  for (size_t i = 0; i < archive.Table.size(); ++i) {
    const TZFiles& entry = archive.Table[i];
    content.Clear();
    packed.Clear();
    archive.Stream.SetPosition(entry.Offset);
    packed.CopyFrom(archive.Stream, entry.ZSize);
    packed.SetPosition(0);
    InflateThen([&] { DecompressStream(packed, content); },
                [&] {
                  Console.WriteLine("Exporting " + std::to_string(i + 1) + "|" + count + " = " + entry.Name);
                  const std::string folder = MakePath(Options.OutputFolder, FolderPart(entry.Name));
                  SaveByType(content, folder + FilePart(entry.Name), Console);
                });
  }
  Console.WriteLine("Done.");
  Console.WriteLine("");
  return true;
}

bool ImportFiles(const TOptions& Options, IConsole& Console) {
  TArchive archive;
  if (!OpenArchive(Options.InputFile,
                   "Importing files from " + FilePart(Options.OutputFolder) + " to " +
                       FilePart(Options.InputFile) + "...",
                   Console, archive))
    return false;
  std::vector<TZFiles>& table = archive.Table;
  const int64_t tableEnd = kHeaderSize + kRecordSize * static_cast<int64_t>(table.size());

  // The header region: everything before the first entry's data (the whole input
  // when that offset is 0 or less, or when there is no entry at all).
  TMemoryStream rebuilt;
  // Room for a rebuilt archive somewhat larger than the input, so that it is
  // never moved (and so held twice) while it grows; untouched room costs nothing.
  rebuilt.Reserve(archive.Stream.Size() + archive.Stream.Size() / 4 + (int64_t{16} << 20));
  const int64_t firstOffset = table.empty() ? 0 : table[0].Offset;
  if (firstOffset > 0 && firstOffset < tableEnd)
    throw Error("The entry table reaches into the data of the first entry; the archive cannot be rebuilt");
  archive.Stream.SetPosition(0);
  rebuilt.CopyFrom(archive.Stream, firstOffset);

  std::vector<uint32_t> sizeFields(table.size());
  TMemoryStream packed;
  const std::string count = std::to_string(table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    TZFiles& entry = table[i];
    TMemoryStream oldContent;
    packed.Clear();
    archive.Stream.SetPosition(entry.Offset);
    packed.CopyFrom(archive.Stream, entry.ZSize);
    if (rebuilt.Position() > INT32_MAX)
      throw Error("The rebuilt archive would be larger than 2 GB, which its offsets cannot address");
    entry.Offset = static_cast<int32_t>(rebuilt.Position());
    packed.SetPosition(0);
    InflateThen([&] { DecompressStream(packed, oldContent); },
                [&] {
                  const std::string fileExt = ReadFileExt(oldContent);
                  packed.Clear();
                  const std::string base = JoinEntryPath(Options.OutputFolder, entry.Name);
                  Console.WriteLine("Importing " + std::to_string(i + 1) + "|" + count + " = " +
                                    entry.Name + "." + LowerAscii(fileExt));
                  LoadByType(oldContent, packed, base);
                  entry.ZSize = static_cast<int32_t>(CompressStream(packed, rebuilt));
                });

    // The field at +72 keeps the inflated size in its low 29 bits: follow an
    // edit that changes the size, keep anything else byte for byte.
    const uint8_t* record = rebuilt.Memory() + kHeaderSize + kRecordSize * static_cast<int64_t>(i);
    uint32_t field = le32dec(record + kSizeField);
    constexpr uint32_t kSizeMask = 0x1FFFFFFF;
    if ((field & kSizeMask) == static_cast<uint64_t>(oldContent.Size()))
      field = (field & ~kSizeMask) | (static_cast<uint32_t>(packed.Size()) & kSizeMask);
    sizeFields[i] = field;
  }

  TFileLoader out(rebuilt);
  rebuilt.SetPosition(kHeaderSize);
  for (size_t i = 0; i < table.size(); ++i) {
    rebuilt.Seek(kZSizeField);
    out.WriteInt32(table[i].ZSize);
    out.WriteInt32(static_cast<int32_t>(sizeFields[i]));
    out.WriteInt32(table[i].Offset);
  }
  rebuilt.SaveToFile(Options.InputFile + ".NEW");
  Console.WriteLine("Done.");
  Console.WriteLine("");
  return true;
}

}  // namespace korvath
