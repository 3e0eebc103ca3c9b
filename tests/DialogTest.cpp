// The option dialog's handlers against a stand-in window: pickers that answer
// from a script, and a log of everything the dialog asks of its window.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cerrno>
#include <chrono>
#include <deque>
#include <filesystem>
#include <thread>

#include "TestUtil.h"
#include "app/Dialog.h"

namespace korvath {
namespace {

using Answer = std::optional<std::string>;
using Lines = std::vector<std::string>;
const Answer kCancel;

class StandInView : public DialogView {
 public:
  Answer PickFile(const std::string& title, const std::string& filter) override {
    log.push_back("file picker: " + title + " / " + filter);
    return Next();
  }
  Answer PickFolder(const std::string& title) override {
    log.push_back("folder picker: " + title);
    return Next();
  }
  void Hide() override { log.push_back("hide"); }
  void Close() override { log.push_back("close"); }
  void SetLinkStyle(const FontStyle& style) override { styles.push_back(style); }
  void OpenAddress(const std::string& address) override { opened.push_back(address); }

  std::deque<Answer> answers;  // the user's choices, in order
  Lines log, opened;
  std::vector<FontStyle> styles;

 private:
  Answer Next() {
    Answer a = answers.front();
    answers.pop_front();
    return a;
  }
};

// A stand-in window and an operation that only writes itself into the same log.
struct DialogFixture {
  explicit DialogFixture(std::deque<Answer> answers) { view.answers = std::move(answers); }
  StandInView view;
  test::RecordingConsole console;
  Options options;
  OptionDialog dialog{view, console, options, [this](const Options& o, Console& c) {
                         EXPECT_EQ(&c, &console);
                         view.log.push_back("run " + o.option + " " + o.inputFile + " " + o.outputFolder +
                                            (o.pauseAtEnd ? " pause" : ""));
                         return Outcome::Failed;
                       }};
};

const std::string kFilePicker = "file picker: Select the ARC file / ARC Files (*.arc)|*.arc";
const std::string kFolderPicker = "folder picker: Select the folder";

void Click(OptionDialog& dialog, const std::string& button) {
  button == "Export" ? dialog.OnExportClicked() : dialog.OnImportClicked();
}

TEST(DialogButtons, CancelAtEitherPickerLeavesTheWindowIdle) {
  struct Case {
    std::string button;
    std::deque<Answer> answers;
    Lines log;
    Options options;  // Option keeps the switch; InputFile keeps a chosen file
  } cases[] = {
      {"Export", {kCancel}, {kFilePicker}, {"-e", "", "", false}},
      {"Import", {kCancel}, {kFilePicker}, {"-i", "", "", false}},
      {"Export", {"/games/a.arc", kCancel}, {kFilePicker, kFolderPicker}, {"-e", "/games/a.arc", "", false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button + " " + std::to_string(c.answers.size()));
    DialogFixture d(c.answers);
    Click(d.dialog, c.button);
    EXPECT_EQ(d.view.log, c.log);
    EXPECT_EQ(d.options.option, c.options.option);
    EXPECT_EQ(d.options.inputFile, c.options.inputFile);
    EXPECT_EQ(d.options.outputFolder, "");
    EXPECT_FALSE(d.options.pauseAtEnd);
    EXPECT_EQ(d.dialog.State(), DialogState::Idle);
    EXPECT_FALSE(d.dialog.Result());
  }
}

TEST(DialogButtons, BothConfirmedRunOnceWhileHiddenThenClose) {
  for (const auto& [button, option] : {std::pair{"Export", "-e"}, std::pair{"Import", "-i"}}) {
    SCOPED_TRACE(button);
    DialogFixture d({"/games/a b.arc", "/games/out"});
    Click(d.dialog, button);
    EXPECT_EQ(d.view.log, Lines({kFilePicker, kFolderPicker, "hide",
                                 std::string("run ") + option + " /games/a b.arc /games/out pause", "close"}));
    EXPECT_EQ(d.options.option, option);
    EXPECT_EQ(d.options.inputFile, "/games/a b.arc");
    EXPECT_EQ(d.options.outputFolder, "/games/out");
    EXPECT_TRUE(d.options.pauseAtEnd);
    EXPECT_EQ(d.dialog.State(), DialogState::Closed);
    EXPECT_EQ(d.dialog.Result(), Outcome::Failed);

    // Nothing more runs in the same program run.
    d.dialog.OnExportClicked();
    d.dialog.OnCloseRequested();
    EXPECT_EQ(d.view.log.size(), 5u);
  }
}

TEST(DialogButtons, NewAttemptAfterFolderCancelAsksForTheFileAgain) {
  DialogFixture d({"/games/a.arc", kCancel, "/games/b.arc", "/mods"});
  d.dialog.OnExportClicked();
  d.dialog.OnImportClicked();
  EXPECT_EQ(d.view.log, Lines({kFilePicker, kFolderPicker, kFilePicker, kFolderPicker, "hide",
                               "run -i /games/b.arc /mods pause", "close"}));
}

TEST(DialogButtons, ClosingFromIdleRunsNothing) {
  DialogFixture d({kCancel});
  d.dialog.OnImportClicked();
  d.dialog.OnCloseRequested();
  EXPECT_EQ(d.view.log, Lines({kFilePicker, "close"}));
  EXPECT_EQ(d.dialog.State(), DialogState::Closed);
  EXPECT_FALSE(d.options.pauseAtEnd);
  EXPECT_FALSE(d.dialog.Result());
}

TEST(DialogLink, FontFollowsTheMouse) {
  DialogFixture d({});
  d.dialog.OnLinkHovered();
  d.dialog.OnLinkHovered();
  d.dialog.OnLinkLeft();
  const FontStyle hover{.bold = true, .italic = true, .underline = true}, plain{.bold = true};
  EXPECT_EQ(d.view.styles, std::vector<FontStyle>({hover, hover, plain}));
}

TEST(DialogLink, ClickOpensTheCaptionWithoutItsSpaces) {
  DialogFixture d({});
  EXPECT_EQ(d.dialog.LinkCaption(), " https://tavinel.example ");
  d.dialog.OnLinkClicked();
  EXPECT_EQ(d.view.opened, Lines({"https://tavinel.example"}));
  EXPECT_TRUE(d.view.log.empty());  // the window stays open
}

TEST(DialogButtons, ChosenFolderLosesTrailingSeparatorsButNotARoot) {
  const std::pair<std::string, std::string> cases[] = {
      {"/games/out/", "/games/out"},
      {"/games/out//", "/games/out"},
      {"C:\\mods\\", "C:\\mods"},
      {"C:\\mods/", "C:\\mods"},
      {"\\\\server\\share\\", "\\\\server\\share"},
      {"/games/out", "/games/out"},
      {"/", "/"},
      {"//", "/"},
      {"C:\\", "C:\\"},
      {"C:/", "C:/"},
  };
  for (const auto& [chosen, used] : cases) {
    SCOPED_TRACE(chosen);
    DialogFixture d({"/games/a.arc", chosen});
    d.dialog.OnImportClicked();
    EXPECT_EQ(d.options.outputFolder, used);
    EXPECT_EQ(d.view.log.at(3), "run -i /games/a.arc " + used + " pause");
  }
}

TEST(DialogFilter, ToChooserNotation) {
  // The chooser adds "(pattern)" to the name it shows, so a description that
  // ends with it gives it up; any other description stays whole.
  const std::pair<std::string, std::string> cases[] = {
      {"ARC Files (*.arc)|*.arc", "ARC Files \t*.arc"},
      {"ARC Files (*.arc)|*.arc|All (*.*)|*", "ARC Files \t*.arc\nAll (*.*)\t*"},
      {"ARC Files|*.arc", "ARC Files\t*.arc"},
      {"(*.arc)|*.arc", "\t*.arc"},
      {"", ""},
  };
  for (const auto& [filter, native] : cases) EXPECT_EQ(ToChooserFilter(filter), native) << filter;
}

#ifndef _WIN32
// True when the file appears within a few seconds.
bool Appears(const std::string& path) {
  for (int i = 0; i < 100; ++i) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(DialogOpener, StartsByArgumentVectorAndLeavesNoChild) {
  test::TempDir dir;
  // A shell would split this name and run the substitution.
  const std::string name = dir / "a b;$(echo c)";
  StartDetached({"touch", name});
  EXPECT_TRUE(Appears(name));

  StartDetached({"korvath-no-such-program", "x"});  // ignored
  // The middle processes are reaped and the programs belong to init: no child
  // of ours is left, running or a zombie.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}
#endif

}  // namespace
}  // namespace korvath
