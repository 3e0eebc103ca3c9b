#include "app/Operation.h"

#include <exception>
#include <new>

#include "formats/Types.h"
#include "util/Compression.h"
#include "util/Error.h"
#include "util/Paths.h"
#include "util/Pipeline.h"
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

// The field at +72 of record i (the table lies inside the archive, it was read from it).
uint32_t SizeField(const TMemoryStream& archive, size_t i) {
  return le32dec(archive.Memory() + kHeaderSize + kRecordSize * static_cast<int64_t>(i) + kSizeField);
}
constexpr uint32_t kSizeMask = 0x1FFFFFFF;

// Inflates entry i into Content. Its stored stream is its ZSize bytes at its
// Offset, or the whole archive when ZSize is 0 or less; bytes that are not there
// fail with "Stream read error". A damaged stream's error is returned, not
// thrown: the entry's later steps still run on what was inflated.
std::exception_ptr InflateEntry(TDecompressor& Inflater, const TArchive& Archive, size_t i, TMemoryStream& Content) {
  const TZFiles& entry = Archive.Table[i];
  const TMemoryStream& stream = Archive.Stream;
  const uint8_t* data = stream.Memory();
  int64_t size = stream.Size();
  if (entry.ZSize > 0) {
    if (entry.Offset < 0 || int64_t{entry.Offset} + entry.ZSize > size) throw Error("Stream read error");
    data += entry.Offset;
    size = entry.ZSize;
  }
  try {
    int64_t consumed;
    Inflater.Decompress(data, size, Content, SizeField(stream, i) & kSizeMask, consumed);
  } catch (const Error&) {
    return std::current_exception();
  }
  return nullptr;
}

// Finished entries may wait for their turn up to this many bytes: enough for
// the workers to run past a large entry, small beside the archives in memory.
constexpr int64_t kInFlightBudget = int64_t{48} << 20;

// Keeps the messages a conversion shows on a worker thread, to be shown in
// table order by the thread that owns the console.
class TDeferredMessages : public IConsole {
 public:
  void WriteLine(std::string_view) override {}
  void WriteError(std::string_view) override {}
  std::string ReadLine() override { return {}; }
  void ShowMessage(std::string_view text) override { messages_.emplace_back(text); }
  void ShowOn(IConsole& console) const {
    for (const std::string& m : messages_) console.ShowMessage(m);
  }

 private:
  std::vector<std::string> messages_;
};

void Rethrow(const std::exception_ptr& error) {
  if (error) std::rethrow_exception(error);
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
  Archive.Stream.MapFromFile(InputFile);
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
  return ExportFiles(Options, Console, DefaultWorkerCount());
}

bool ImportFiles(const TOptions& Options, IConsole& Console) {
  return ImportFiles(Options, Console, DefaultWorkerCount());
}

// Workers inflate and convert the entries; this thread prints, makes the
// folders and writes the files in table order, as a sequential run would. An
// inflation that fails still lets the entry's file be written from what was
// inflated; its error comes after, unless a later step fails first.
bool ExportFiles(const TOptions& Options, IConsole& Console, unsigned Workers) {
  TArchive archive;
  if (!OpenArchive(Options.InputFile,
                   "Exporting files from " + FilePart(Options.InputFile) + " to " +
                       FilePart(Options.OutputFolder) + "...",
                   Console, archive))
    return false;

  struct TItem {
    TExportedFile File;
    TDeferredMessages Messages;
    std::exception_ptr InflateError, ConvertError;
  };
  const std::vector<TZFiles>& table = archive.Table;
  std::vector<TDecompressor> inflaters(Workers);
  const std::string count = std::to_string(table.size());
  RunInOrder<TItem>(
      table.size(), Workers, kInFlightBudget,
      [&](size_t i, unsigned worker) {
        TItem item;
        TMemoryStream content;
        item.InflateError = InflateEntry(inflaters[worker], archive, i, content);
        try {
          item.File = ConvertByType(content, JoinEntryPath(Options.OutputFolder, table[i].Name), item.Messages);
        } catch (...) {
          item.ConvertError = std::current_exception();
        }
        return item;
      },
      [&](size_t i, TItem& item) {
        const TZFiles& entry = table[i];
        Console.WriteLine("Exporting " + std::to_string(i + 1) + "|" + count + " = " + entry.Name);
        const std::string folder = MakePath(Options.OutputFolder, FolderPart(entry.Name));
        item.Messages.ShowOn(Console);
        Rethrow(item.ConvertError);
        item.File.Data.SaveToFile(folder + FilePart(entry.Name) + item.File.Suffix);
        Rethrow(item.InflateError);
      },
      [](const TItem& item) { return item.File.Data.Size(); });
  Console.WriteLine("Done.");
  Console.WriteLine("");
  return true;
}

// Workers inflate each entry, build its new content and deflate it; this
// thread prints and appends the new streams in table order to a temporary file
// that becomes the rebuilt archive only when every entry is done, so a failure
// leaves no file behind.
bool ImportFiles(const TOptions& Options, IConsole& Console, unsigned Workers) {
  TArchive archive;
  if (!OpenArchive(Options.InputFile,
                   "Importing files from " + FilePart(Options.OutputFolder) + " to " +
                       FilePart(Options.InputFile) + "...",
                   Console, archive))
    return false;
  std::vector<TZFiles>& table = archive.Table;
  const int64_t tableEnd = kHeaderSize + kRecordSize * static_cast<int64_t>(table.size());

  // The header region: everything before the first entry's data (the whole input
  // when that offset is 0 or less, or when there is no entry at all). It holds
  // the table, which is filled in and written again at the end.
  const int64_t firstOffset = table.empty() ? 0 : table[0].Offset;
  if (firstOffset > 0 && firstOffset < tableEnd)
    throw Error("The entry table reaches into the data of the first entry; the archive cannot be rebuilt");
  TMemoryStream header;
  archive.Stream.SetPosition(0);
  header.CopyFrom(archive.Stream, firstOffset);
  platform::TFileWriter rebuilt(Options.InputFile + ".NEW");
  rebuilt.Write(header.Memory(), static_cast<size_t>(header.Size()));

  struct TItem {
    TMemoryStream Packed;  // the entry's new zlib stream
    int64_t OldSize = 0, NewSize = 0;
    std::string FileExt;
    std::exception_ptr InflateError, LoadError;
  };
  std::vector<uint32_t> sizeFields(table.size());
  std::vector<TDecompressor> inflaters(Workers);
  std::vector<TCompressor> deflaters(Workers);
  const std::string count = std::to_string(table.size());
  RunInOrder<TItem>(
      table.size(), Workers, kInFlightBudget,
      [&](size_t i, unsigned worker) {
        TItem item;
        TMemoryStream oldContent, newContent;
        item.InflateError = InflateEntry(inflaters[worker], archive, i, oldContent);
        item.OldSize = oldContent.Size();
        item.FileExt = ReadFileExt(oldContent);
        try {
          LoadByType(oldContent, newContent, JoinEntryPath(Options.OutputFolder, table[i].Name));
          item.NewSize = newContent.Size();
          deflaters[worker].Compress(newContent.Memory(), newContent.Size(), item.Packed);
        } catch (...) {
          item.LoadError = std::current_exception();
        }
        return item;
      },
      [&](size_t i, TItem& item) {
        TZFiles& entry = table[i];
        if (rebuilt.Size() > INT32_MAX)
          throw Error("The rebuilt archive would be larger than 2 GB, which its offsets cannot address");
        entry.Offset = static_cast<int32_t>(rebuilt.Size());
        Console.WriteLine("Importing " + std::to_string(i + 1) + "|" + count + " = " + entry.Name + "." +
                          LowerAscii(item.FileExt));
        Rethrow(item.LoadError);
        entry.ZSize = static_cast<int32_t>(item.Packed.Size());
        rebuilt.Write(item.Packed.Memory(), static_cast<size_t>(item.Packed.Size()));
        // The field at +72 keeps the inflated size in its low 29 bits: follow an
        // edit that changes the size, keep anything else byte for byte.
        uint32_t field = SizeField(archive.Stream, i);
        if ((field & kSizeMask) == static_cast<uint64_t>(item.OldSize))
          field = (field & ~kSizeMask) | (static_cast<uint32_t>(item.NewSize) & kSizeMask);
        sizeFields[i] = field;
        Rethrow(item.InflateError);
      },
      [](const TItem& item) { return item.Packed.Size(); });

  TFileLoader out(header);
  header.SetPosition(kHeaderSize);
  for (size_t i = 0; i < table.size(); ++i) {
    header.Seek(kZSizeField);
    out.WriteInt32(table[i].ZSize);
    out.WriteInt32(static_cast<int32_t>(sizeFields[i]));
    out.WriteInt32(table[i].Offset);
  }
  rebuilt.WriteAt(0, header.Memory(), static_cast<size_t>(header.Size()));
  rebuilt.Commit();
  Console.WriteLine("Done.");
  Console.WriteLine("");
  return true;
}

}  // namespace korvath
