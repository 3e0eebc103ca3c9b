// The list and the test: every entry inflated and held against its record,
// nothing written.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/EntryKinds.h"
#include "ops/EntryContent.h"
#include "ops/OpenArchive.h"
#include "ops/Operations.h"
#include "util/Error.h"
#include "util/Paths.h"

namespace korvath {

namespace {

// What one entry's inflation showed.
struct EntryReport {
  bool streamThere = false;  // the stored stream lies in the file and has a length
  std::string suffix;        // of the entry's exported file; empty when no content says it
  std::string description;   // what the content holds, as its kind describes it; may be empty
  uint64_t contentSize = 0;  // inflated before the end or the damage
  std::optional<std::string> problem;  // why the entry is damaged
  bool large = false;        // larger than a worker may hold: inflated in its turn instead
};

// Why an entry whose stream was inflated is damaged, in the order in which
// the checks depend on one another; nothing when it is sound.
std::optional<std::string> Problem(const ArcEntry& entry, size_t storedSize, const EntryContent& content) {
  if (std::optional<std::string> damage = content.Damage()) return *damage;
  if (content.Consumed() != storedSize)
    return "the stream ends after " + std::to_string(content.Consumed()) + " of the " + std::to_string(storedSize) +
           " stored bytes its record gives it";
  const size_t told = ContentSizeHint(entry);
  if (told != 0 && content.Size() <= kSizeFieldMask && told != content.Size())
    return "the content is " + std::to_string(content.Size()) + " bytes, its record says " + std::to_string(told);
  return std::nullopt;
}

// Whether the entry's record gives it a stored stream that the file holds;
// when not, the problem is in the report.
bool StreamOrProblem(const OpenedArchive& archive, size_t i, EntryReport& report) {
  const ArcEntry& entry = archive.table[i];
  if (entry.zsize <= 0) {
    report.problem = "its record gives its stream a length of " + std::to_string(entry.zsize);
    return false;
  }
  try {
    archive.Stored(i);
    report.streamThere = true;
    return true;
  } catch (const Error&) {
    report.problem = "its stored stream (" + std::to_string(entry.zsize) + " bytes at offset " +
                     std::to_string(entry.offset) + ") lies outside the file of " +
                     std::to_string(archive.file->Size()) + " bytes";
    return false;
  }
}

// One entry's report: whole when it fits a worker, in pieces in its turn.
// The kind, suffix and description come from the head of the content (all
// of a whole one): the header of each format lies at its start.
void Check(EntryContent& content, const OpenedArchive& archive, size_t i, EntryReport& report) {
  content.ForEachPiece([](std::span<const uint8_t>) {});
  if (!content.InflateError() || !content.Head().empty()) {
    const EntryKind& kind = KindOf(content.Head());
    report.suffix = FileSuffix(kind, content.Head());
    if (kind.describe) report.description = kind.describe(content.Head());
  }
  report.contentSize = content.Size();
  report.problem = Problem(archive.table[i], archive.Stored(i).size, content);
}

// Inflates every entry on the workers and hands each report to take in table
// order; a large entry is inflated in its turn.
template <typename Take>
void CheckEntries(const OpenedArchive& archive, const RunSettings& settings, Take take) {
  std::vector<Inflater> inflaters(settings.workers);
  // Each worker's stored stream and content, kept from entry to entry.
  std::vector<ByteBuffer> stored(settings.workers), buffers(settings.workers);
  RunInOrder<EntryReport>(
      archive.table.size(), settings.workers, settings.WaitingBudget(),
      [&](size_t i, unsigned worker) {
        EntryReport report;
        if (!StreamOrProblem(archive, i, report)) return report;
        EntryContent content(inflaters[worker], archive, i, settings.WorkerLimit(), stored[worker],
                             std::move(buffers[worker]));
        report.large = content.TooLarge();
        if (!report.large) Check(content, archive, i, report);
        buffers[worker] = content.Release();
        return report;
      },
      [&](size_t i, EntryReport& report) {
        if (report.large) {
          EntryContent content(archive, i);
          Check(content, archive, i, report);
        }
        take(i, report);
      },
      [](const EntryReport&) { return int64_t{0}; });
}

std::string PadLeft(const std::string& text, size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

}  // namespace

OperationResult ListArchive(const std::string& archivePath, Console& console, const RunSettings& settings) {
  const std::optional<OpenedArchive> archive =
      OpenArchive(archivePath, settings, "Listing files in " + FilePart(archivePath) + "...", console);
  if (!archive) return OperationResult::Refused;

  // Numbers right-aligned; the names, whose lengths vary, and what the entry
  // holds last.
  constexpr size_t kSizeWidth = 10;
  const size_t numberWidth = std::to_string(archive->table.size()).size();
  const auto row = [&](const std::string& number, const std::string& stored, const std::string& content,
                       const std::string& name) {
    console.WriteLine(PadLeft(number, numberWidth) + "  " + PadLeft(stored, kSizeWidth) + "  " +
                      PadLeft(content, kSizeWidth) + "  " + name);
  };
  row("#", "Stored", "Content", "Name");
  uint64_t storedTotal = 0, contentTotal = 0;
  size_t damaged = 0;
  CheckEntries(*archive, settings, [&](size_t i, const EntryReport& report) {
    const ArcEntry& entry = archive->table[i];
    if (entry.zsize > 0) storedTotal += static_cast<uint64_t>(entry.zsize);
    contentTotal += report.contentSize;
    if (report.problem) ++damaged;
    row(std::to_string(i + 1), std::to_string(entry.zsize),
        report.streamThere ? std::to_string(report.contentSize) : "-",
        entry.name + report.suffix + (report.description.empty() ? "" : "  " + report.description) +
            (report.problem ? "  (damaged)" : ""));
  });
  archive->CheckUnchanged();
  const size_t count = archive->table.size();
  const std::string total = "Total: " + std::to_string(count) + (count == 1 ? " entry, " : " entries, ") +
                            std::to_string(storedTotal) + " bytes stored, " + std::to_string(contentTotal) +
                            " bytes of content" + (damaged > 0 ? ", " + std::to_string(damaged) + " damaged" : "");
  console.WriteLine(total);
  console.Finished(total, false);
  console.WriteLine("Done.");
  console.WriteLine("");
  return OperationResult::Done;
}

OperationResult TestArchive(const std::string& archivePath, Console& console, const RunSettings& settings) {
  const std::optional<OpenedArchive> archive =
      OpenArchive(archivePath, settings, "Testing files in " + FilePart(archivePath) + "...", console);
  if (!archive) return OperationResult::Refused;

  const size_t count = archive->table.size();
  size_t damaged = 0;
  CheckEntries(*archive, settings, [&](size_t i, const EntryReport& report) {
    if (!report.problem) return;
    ++damaged;
    console.WriteLine("Damaged " + std::to_string(i + 1) + "|" + std::to_string(count) + " = " +
                      archive->table[i].name + ": " + *report.problem);
  });
  archive->CheckUnchanged();
  const std::string tested = "Tested " + std::to_string(count) + (count == 1 ? " entry: " : " entries: ") +
                             (damaged == 0 ? "all sound" : std::to_string(damaged) + " damaged");
  console.WriteLine(tested);
  console.Finished(tested, damaged > 0);
  console.WriteLine("Done.");
  console.WriteLine("");
  return damaged == 0 ? OperationResult::Done : OperationResult::Damaged;
}

}  // namespace korvath
