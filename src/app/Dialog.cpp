#include "app/Dialog.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "util/Text.h"

namespace korvath {

TVisualOption::TVisualOption(IDialogView& view, Console& console, Options& options, TOperation operation)
    : view_(view),
      console_(console),
      options_(options),
      operation_(std::move(operation)),
      LinkCaption(std::string(" ") + kWebAddress + " ") {}

void TVisualOption::RunFromPickers(const char* Switch) {
  // At most one operation per run; the window is gone after it anyway.
  if (CurrentState != TDialogState::Idle) return;
  options_.option = Switch;
  CurrentState = TDialogState::Picking;
  const std::optional<std::string> file = view_.PickFile(kInputTitle, kArcFilter);
  if (!file) {
    CurrentState = TDialogState::Idle;
    return;
  }
  options_.inputFile = *file;
  const std::optional<std::string> folder = view_.PickFolder(kFolderTitle);
  if (!folder) {
    CurrentState = TDialogState::Idle;
    return;
  }
  options_.outputFolder = *folder;
  CurrentState = TDialogState::Running;
  view_.Hide();
  options_.pauseAtEnd = true;
  result_ = operation_(options_, console_);
  CurrentState = TDialogState::Closed;
  view_.Close();
}

void TVisualOption::lbl_HalvornMouseMove() { view_.SetLinkStyle({.Bold = true, .Italic = true, .Underline = true}); }

void TVisualOption::lbl_HalvornMouseLeave() { view_.SetLinkStyle({.Bold = true}); }

void TVisualOption::lbl_HalvornClick() { view_.OpenAddress(TrimControl(LinkCaption)); }

void TVisualOption::FormClose() {
  if (CurrentState != TDialogState::Idle) return;
  CurrentState = TDialogState::Closed;
  view_.Close();
}

std::string ToChooserFilter(std::string_view Filter) {
  std::string out;
  size_t start = 0;
  for (int field = 0; start <= Filter.size(); ++field) {
    size_t bar = Filter.find('|', start);
    if (bar == std::string_view::npos) bar = Filter.size();
    if (field > 0) out += field % 2 == 1 ? '\t' : '\n';
    out.append(Filter.substr(start, bar - start));
    start = bar + 1;
  }
  return out;
}

#ifndef _WIN32
void StartDetached(const std::vector<std::string>& Args) {
  if (Args.empty() || Args[0].empty()) return;
  // Everything the children need is made here: after fork only calls that are
  // safe in a child of a threaded process follow (a desktop file picker may
  // have started threads).
  std::vector<std::string> candidates;
  if (Args[0].find('/') != std::string::npos) {
    candidates.push_back(Args[0]);
  } else {
    const char* path = std::getenv("PATH");
    const std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    for (size_t start = 0; start <= dirs.size();) {
      size_t colon = dirs.find(':', start);
      if (colon == std::string_view::npos) colon = dirs.size();
      const std::string_view dir = dirs.substr(start, colon - start);
      candidates.push_back((dir.empty() ? std::string(".") : std::string(dir)) + "/" + Args[0]);
      start = colon + 1;
    }
  }
  std::vector<char*> argv;
  for (const std::string& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devNull < 0) return;

  const pid_t middle = ::fork();
  if (middle == 0) {
    if (::fork() == 0) {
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
}
#endif

}  // namespace korvath
