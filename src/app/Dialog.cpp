#include "app/Dialog.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <thread>
#include <utility>

#include "util/Files.h"
#include "util/Paths.h"
#include "util/Text.h"

namespace korvath {

// Sets a field of the progress and tells the listener, when the value is new.
template <typename T, typename V>
void ProgressConsole::Set(T RunProgress::*field, V&& value) {
  if (progress_.*field == value) return;
  progress_.*field = std::forward<V>(value);
  if (listener_) listener_(progress_);
}

// The warnings and errors are kept for the end: they change nothing that
// the window shows while the run goes on, and a run may have thousands.
void ProgressConsole::WriteLine(std::string_view line) {
  console_.WriteLine(line);
  // An entry left out, or the error that ended the run.
  if (line.starts_with("ERROR: ")) progress_.problems.emplace_back(line);
}

void ProgressConsole::WriteError(std::string_view line) {
  console_.WriteError(line);
  progress_.problems.emplace_back(line);
}

void ProgressConsole::ShowMessage(std::string_view text) {
  console_.ShowMessage(text);
  progress_.problems.emplace_back(text);
}

void ProgressConsole::EditsKept(size_t count) {
  console_.EditsKept(count);
  Set(&RunProgress::keptEdits, count);
}

void ProgressConsole::EntriesCounted(size_t count) {
  console_.EntriesCounted(count);
  Set(&RunProgress::count, count);
}

void ProgressConsole::EntryStarted(size_t number, std::string_view name) {
  console_.EntryStarted(number, name);
  // The entry in hand counts as reached, so the last one fills the bar; the
  // listener hears of both at once.
  if (progress_.done == number && progress_.entry == name) return;
  progress_.done = number;
  progress_.entry = name;
  if (listener_) listener_(progress_);
}

void ProgressConsole::EntryDone(size_t number) {
  console_.EntryDone(number);
  Set(&RunProgress::done, number);
}

void ProgressConsole::Finished(std::string_view closingLine, bool failed) {
  console_.Finished(closingLine, failed);
  if (!progress_.closingLine.empty()) return;  // the first outcome told stands
  progress_.closingLine = closingLine;
  progress_.failed = failed;
  if (listener_) listener_(progress_);
}

OptionDialog::OptionDialog(DialogView& view, Console& console, Options& options, bool waitForEnter,
                           OperationRunner runOperation)
    : view_(view),
      console_(console),
      options_(options),
      waitForEnter_(waitForEnter),
      runOperation_(std::move(runOperation)),
      linkCaption_(std::string(" ") + kWebAddress + " ") {}

void OptionDialog::RunFromPickers(const char* optionSwitch) {
  // At most one operation per run; the window is gone after it anyway.
  if (state_ != DialogState::Idle) return;
  options_.option = optionSwitch;
  options_.patterns.clear();  // those of an export from the browser
  options_.pictures = options_.option == "-e" && pictures_;
  state_ = DialogState::Picking;
  const std::optional<std::string> file = view_.PickFile(kInputTitle, kArcFilter);
  if (!file) {
    state_ = DialogState::Idle;
    return;
  }
  options_.inputFile = *file;
  const std::optional<std::string> folder =
      view_.PickFolder(kFolderTitle, options_.option == "-i" ? ImportFolderBeside(*file) : std::string());
  if (!folder) {
    state_ = DialogState::Idle;
    return;
  }
  // The operations name the folder by its last part.
  options_.outputFolder = WithoutTrailingSeparator(*folder);
  options_.pauseAtEnd = waitForEnter_;
  RunChosen();
}

void OptionDialog::OnBrowseClicked() {
  if (state_ == DialogState::Picking || state_ == DialogState::Running) return;
  const DialogState before = state_;
  state_ = DialogState::Picking;
  const std::optional<std::string> file = view_.PickFile(kBrowseTitle, kArcFilter);
  state_ = before;
  if (file) OpenInBrowser(*file);
}

void OptionDialog::OpenInBrowser(const std::string& archive) {
  // The opening's lines go to the console as a run's do; its outcome, when
  // it is a refusal, comes back in the progress.
  ProgressConsole opening(console_, [](const RunProgress&) {});
  try {
    std::optional<BrowsedArchive> browsed = BrowseArchive(archive, opening);
    if (!browsed) {
      console_.ShowMessage(opening.Progress().closingLine);
      return;
    }
    view_.ShowBrowser(std::make_shared<const BrowsedArchive>(std::move(*browsed)));
  } catch (const std::bad_alloc&) {
    console_.ShowMessage("Out of memory reading \"" + archive + "\"");
  } catch (const std::exception& error) {
    console_.ShowMessage(error.what());
  }
}

void OptionDialog::OnExportEntriesClicked(const std::string& archive, const std::vector<std::string>& names,
                                          bool pictures) {
  if (state_ == DialogState::Picking || state_ == DialogState::Running) return;
  const DialogState before = state_;
  state_ = DialogState::Picking;
  const std::optional<std::string> folder = view_.PickFolder(kFolderTitle, ImportFolderBeside(archive));
  if (!folder) {
    state_ = before;
    return;
  }
  options_.option = "-e";
  options_.inputFile = archive;
  options_.outputFolder = WithoutTrailingSeparator(*folder);
  options_.patterns = names;
  options_.overwrite = false;
  options_.pictures = pictures;
  options_.pauseAtEnd = waitForEnter_;
  RunChosen();
}

void OptionDialog::RunChosen() {
  state_ = DialogState::Running;
  stop_ = false;
  ProgressConsole progress(console_, [this](const RunProgress& p) { view_.ShowProgress(p); }, &stop_);
  outcome_ = view_.Run([&] { return runOperation_(options_, progress); });
  state_ = DialogState::Finished;
  // What the run wrote: the export's folder, or the folder of the archive,
  // beside which the import puts its new one.
  endFolder_ =
      options_.option == "-e" ? options_.outputFolder : WithoutTrailingSeparator(FolderPart(options_.inputFile));
  if (!endFolder_.empty() && !platform::DirectoryExists(endFolder_)) endFolder_.clear();
  RunProgress end = progress.Progress();
  // The closing line is shown first, not again among the problems.
  std::erase(end.problems, end.closingLine);
  if (end.closingLine == "ERROR: " + std::string(kStoppedText)) {
    end.closingLine = StoppedLine(end);
    end.failed = true;
  }
  keptEdits_ = options_.option == "-e" ? end.keptEdits : 0;
  view_.ShowEnd(end, endFolder_, keptEdits_ > 0);
}

std::string OptionDialog::StoppedLine(const RunProgress& progress) const {
  const std::string done = std::to_string(progress.done) + " of " + std::to_string(progress.count);
  if (options_.option == "-e")
    return "Stopped after " + done + " entries: their files are in " + options_.outputFolder +
           "; the other entries were not exported";
  return "Stopped after " + done + " entries: no new archive was written, and " + FilePart(options_.inputFile) +
         " is as it was";
}

void OptionDialog::OnReplaceEditsClicked() {
  if (state_ != DialogState::Finished || keptEdits_ == 0) return;
  const std::string files = keptEdits_ == 1 ? "the edited file" : "the " + std::to_string(keptEdits_) + " edited files";
  if (!view_.Confirm("Replace " + files + " in " + options_.outputFolder +
                     " with what the archive holds? The edits in " + (keptEdits_ == 1 ? "it" : "them") +
                     " will be lost."))
    return;
  options_.overwrite = true;
  RunChosen();
}

void OptionDialog::OnOpenFolderClicked() {
  if (state_ != DialogState::Finished || endFolder_.empty() || view_.OpenFolder(endFolder_)) return;
  console_.ShowMessage("Cannot open the folder " + endFolder_ +
                       ": this desktop has no program that opens folders (xdg-open). Install xdg-utils, or open "
                       "the folder in your file manager");
}

void OptionDialog::OnLinkHovered() { view_.SetLinkStyle({.bold = true, .italic = true, .underline = true}); }

void OptionDialog::OnLinkLeft() { view_.SetLinkStyle({.bold = true}); }

void OptionDialog::OnLinkClicked() { view_.OpenAddress(TrimControl(linkCaption_)); }

void OptionDialog::OnCloseRequested() {
  if (state_ == DialogState::Running && !stop_) {
    stop_ = true;
    view_.ShowStopping();
    return;
  }
  if (state_ != DialogState::Idle && state_ != DialogState::Finished) return;
  state_ = DialogState::Closed;
  view_.Close();
}

std::string ImportFolderBeside(const std::string& archive) {
  std::string folder = archive;
  if (folder.size() > 4 && LowerAscii(folder.substr(folder.size() - 4)) == ".arc") folder.resize(folder.size() - 4);
  return folder != archive && platform::DirectoryExists(folder) ? folder : std::string();
}

std::string ToChooserFilter(std::string_view filter) {
  std::vector<std::string_view> fields;
  for (size_t start = 0; start <= filter.size();) {
    size_t bar = filter.find('|', start);
    if (bar == std::string_view::npos) bar = filter.size();
    fields.push_back(filter.substr(start, bar - start));
    start = bar + 1;
  }
  std::string out;
  for (size_t i = 0; i < fields.size(); i += 2) {
    if (i > 0) out += '\n';
    std::string_view name = fields[i];
    if (i + 1 == fields.size()) {
      out.append(name);
      break;
    }
    const std::string_view pattern = fields[i + 1];
    // "(pattern)" at the end of the description
    const size_t shown = pattern.size() + 2;
    if (name.size() >= shown && name.ends_with(')') && name[name.size() - shown] == '(' &&
        name.substr(name.size() - shown + 1, pattern.size()) == pattern)
      name.remove_suffix(shown);
    out.append(name).append("\t").append(pattern);
  }
  return out;
}

std::string WithoutTrailingSeparator(std::string_view folder) {
  const auto isSeparator = [](char c) { return c == '/' || c == '\\'; };
  // A root keeps its separator: "/", or a drive's "C:\".
  size_t root = 1;
  if (folder.size() >= 3 && folder[1] == ':' && isSeparator(folder[2])) root = 3;
  size_t end = folder.size();
  while (end > root && isSeparator(folder[end - 1])) --end;
  return std::string(folder.substr(0, end));
}

#ifndef _WIN32
bool StartDetached(const std::vector<std::string>& args) {
  if (args.empty() || args[0].empty()) return false;
  // Everything the children need is made here: after fork only calls that are
  // safe in a child of a threaded process follow (a desktop file picker may
  // have started threads).
  std::vector<std::string> candidates;
  if (args[0].find('/') != std::string::npos) {
    candidates.push_back(args[0]);
  } else {
    const char* path = std::getenv("PATH");
    const std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    for (size_t start = 0; start <= dirs.size();) {
      size_t colon = dirs.find(':', start);
      if (colon == std::string_view::npos) colon = dirs.size();
      const std::string_view dir = dirs.substr(start, colon - start);
      candidates.push_back((dir.empty() ? std::string(".") : std::string(dir)) + "/" + args[0]);
      start = colon + 1;
    }
  }
  std::erase_if(candidates, [](const std::string& c) { return ::access(c.c_str(), X_OK) != 0; });
  if (candidates.empty()) return false;
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devNull < 0) return true;

  const pid_t middle = ::fork();
  if (middle == 0) {
    if (::fork() == 0) {
      // The program the user opens takes the stops of its own.
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::setsid();
      for (int fd = 0; fd < 3; ++fd) ::dup2(devNull, fd);
      for (const std::string& c : candidates) ::execv(c.c_str(), argv.data());
      ::_exit(127);
    }
    ::_exit(0);
  }
  ::close(devNull);
  if (middle > 0) {
    while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  return true;
}
#endif

Outcome RunBesideWindow(const std::function<Outcome()>& operation, const std::function<void()>& wake,
                        const std::function<bool()>& pumpOnce) {
  std::atomic<bool> finished = false;
  std::optional<Outcome> outcome;
  std::exception_ptr error;
  std::thread worker([&] {
    try {
      outcome = operation();
    } catch (...) {
      error = std::current_exception();
    }
    finished = true;
    wake();
  });
  while (!finished && pumpOnce()) {
  }
  worker.join();
  if (error) std::rethrow_exception(error);
  return *outcome;
}

}  // namespace korvath
