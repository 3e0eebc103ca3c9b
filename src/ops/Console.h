// Where the operations write their lines. The program passes the real console;
// tests pass one that records every line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvath {

// Thrown by WriteLine when nobody reads standard output any more (it was piped
// into a program that has quit): the run ends at once and quietly, its
// temporary files removed on the way. It is no std::exception, so that no
// guard that turns failures into "ERROR: " lines takes it for one.
struct OutputClosed {};

// What a run tells of its progress besides its lines, for a front end that
// shows it (the dialog): the lines may be reworded, these stay. Each is told
// on the thread that writes the lines, in the order of the lines; a console
// that shows no progress ignores them.
// The failure of a run that the user stopped.
inline constexpr const char* kStoppedText = "The run was stopped before it ended";

class RunObserver {
 public:
  // The number of entries the run goes through, once its table is read.
  virtual void EntriesCounted(size_t /*count*/) {}
  // The turn of entry `number` (counted from 1) begins; `name` is the entry
  // as its line names it.
  virtual void EntryStarted(size_t /*number*/, std::string_view /*name*/) {}
  // The turn of entry `number` is over.
  virtual void EntryDone(size_t /*number*/) {}
  // The run's outcome: the line that says what it did, or what stopped it,
  // and whether that is a failure or a refusal. Told once, at the end.
  virtual void Finished(std::string_view /*closingLine*/, bool /*failed*/) {}
  // An export kept this many files that differ from what it writes (the
  // user's edits). Told at the end, when there are any.
  virtual void EditsKept(size_t /*count*/) {}
  // Whether the user asked the run to stop: it stops before the next entry's
  // turn with kStoppedText, as any failure does, leaving nothing half-written.
  virtual bool StopRequested() const { return false; }

 protected:
  ~RunObserver() = default;
};

class Console : public RunObserver {
 public:
  virtual ~Console() = default;
  // One line on standard output, ended by the platform's line end (LF, or CR LF
  // on Windows) and flushed at once. Throws OutputClosed, or Error when the
  // line cannot be written for another reason.
  virtual void WriteLine(std::string_view line) = 0;
  // One line on standard error (warnings, reports that are not console output).
  virtual void WriteError(std::string_view line) = 0;
  // One line from standard input; empty at end of input.
  virtual std::string ReadLine() = 0;
  // A modal message with an OK button. A command-line run must never block on
  // a window, so there it is a line on standard error.
  virtual void ShowMessage(std::string_view text) = 0;
};

}  // namespace korvath
