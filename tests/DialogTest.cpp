// The option dialog's handlers against a stand-in window: pickers that answer
// from a script, and a log of everything the dialog asks of its window.
#include <gtest/gtest.h>

#include <atomic>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cerrno>
#include <chrono>
#include <deque>
#include <filesystem>
#include <optional>
#include <thread>

#include "TestUtil.h"
#include "app/Dialog.h"
#include "app/DialogWindow.h"
#include "util/Paths.h"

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
  Answer PickFolder(const std::string& title, const std::string& start) override {
    log.push_back("folder picker: " + title + (start.empty() ? "" : " from " + start));
    return Next();
  }
  bool Confirm(const std::string& question) override {
    log.push_back("asked: " + question);
    const bool yes = confirms.front();
    confirms.pop_front();
    return yes;
  }
  void ShowStopping() override { log.push_back("stopping"); }
  Outcome Run(const std::function<Outcome()>& operation) override {
    log.push_back("progress shown");
    return operation();
  }
  void ShowProgress(const RunProgress& p) override { progress.push_back(p); }
  void ShowEnd(const RunProgress& p, const std::string& folder, bool replaceEdits) override {
    std::string end = "end: " + p.closingLine + (p.failed ? " (failed)" : "") + " / folder " + folder;
    for (const std::string& problem : p.problems) end += " / " + problem;
    log.push_back(end + (replaceEdits ? " / offers to replace" : ""));
  }
  void ShowBrowser(std::shared_ptr<const BrowsedArchive> archive) override {
    log.push_back("browser: " + std::to_string(archive->entries.size()) + " entries");
  }
  void Close() override { log.push_back("close"); }
  void SetLinkStyle(const FontStyle& style) override { styles.push_back(style); }
  void OpenAddress(const std::string& address) override { opened.push_back(address); }
  bool OpenFolder(const std::string& folder) override {
    opened.push_back("folder " + folder);
    return canOpen;
  }
  bool canOpen = true;  // the desktop has a program that opens folders

  std::deque<Answer> answers;  // the user's choices, in order
  std::deque<bool> confirms;   // the user's answers to questions, in order
  Lines log, opened;
  std::vector<FontStyle> styles;
  std::vector<RunProgress> progress;

 private:
  Answer Next() {
    Answer a = answers.front();
    answers.pop_front();
    return a;
  }
};

// What the stand-in operation ends with: its closing line, and whether it failed.
struct Ending {
  std::string line;
  bool failed = false;
};
const Ending kFailure{"ERROR: stop", true};

// A stand-in window and an operation that writes itself into the same log and
// ends with the given outcome.
struct DialogFixture {
  explicit DialogFixture(std::deque<Answer> answers, std::optional<Ending> end = kFailure,
                         bool consoleThere = true)
      : ending(std::move(end)), waitForEnter(consoleThere) {
    view.answers = std::move(answers);
  }
  StandInView view;
  test::RecordingConsole console;
  Options options;
  std::optional<Ending> ending;
  bool waitForEnter;
  OptionDialog dialog{view, console, options, waitForEnter, [this](const Options& o, Console& c) {
                         std::string run = "run " + o.option + " " + o.inputFile + " " + o.outputFolder +
                                           (o.pauseAtEnd ? " pause" : "");
                         for (const std::string& pattern : o.patterns) run += " [" + pattern + "]";
                         if (o.pictures) run += " as PNG";
                         view.log.push_back(run);
                         if (ending) {
                           c.WriteLine(ending->line);
                           c.Finished(ending->line, ending->failed);
                         }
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

TEST(DialogButtons, BothConfirmedRunOnceThenShowTheEndUntilClosed) {
  for (const auto& [button, option] : {std::pair{"Export", "-e"}, std::pair{"Import", "-i"}}) {
    SCOPED_TRACE(button);
    DialogFixture d({"/games/a b.arc", "/games/out"});
    Click(d.dialog, button);
    EXPECT_EQ(d.view.log, Lines({kFilePicker, kFolderPicker, "progress shown",
                                 std::string("run ") + option + " /games/a b.arc /games/out pause",
                                 "end: ERROR: stop (failed) / folder "}));
    EXPECT_EQ(d.options.option, option);
    EXPECT_EQ(d.options.inputFile, "/games/a b.arc");
    EXPECT_EQ(d.options.outputFolder, "/games/out");
    EXPECT_TRUE(d.options.pauseAtEnd);
    EXPECT_EQ(d.dialog.State(), DialogState::Finished);
    EXPECT_EQ(d.dialog.Result(), Outcome::Failed);
    EXPECT_EQ(d.console.lines, Lines({"ERROR: stop"}));  // the real console has every line

    // Nothing more runs in the same program run; the window closes on request.
    d.dialog.OnExportClicked();
    d.dialog.OnOpenFolderClicked();  // no folder to open
    d.dialog.OnCloseRequested();
    EXPECT_EQ(d.view.log.size(), 6u);
    EXPECT_EQ(d.view.log.back(), "close");
    EXPECT_TRUE(d.view.opened.empty());
    EXPECT_EQ(d.dialog.State(), DialogState::Closed);
  }
}

TEST(DialogButtons, WithoutAConsoleNothingWaitsForEnter) {
  DialogFixture d({"/games/a.arc", "/games/out"}, std::nullopt, false);
  d.dialog.OnExportClicked();
  EXPECT_EQ(d.view.log.at(3), "run -e /games/a.arc /games/out");
  EXPECT_FALSE(d.options.pauseAtEnd);
}

// A close request while the operation runs (Cancel, Escape, the close box)
// asks it to stop, once; the end says what was written and what was not.
TEST(DialogButtons, CloseWhileTheOperationRunsStopsIt) {
  for (const auto& [button, stopped] :
       {std::pair{"Export", "Stopped after 2 of 5 entries: their files are in /games/out; the other entries were not "
                            "exported (failed)"},
        std::pair{"Import",
                  "Stopped after 2 of 5 entries: no new archive was written, and a.arc is as it was (failed)"}}) {
    SCOPED_TRACE(button);
    DialogFixture d({"/games/a.arc", "/games/out"});
    OptionDialog running{d.view, d.console, d.options, true, [&](const Options&, Console& c) {
                           c.EntriesCounted(5);
                           for (size_t i = 1; i <= 2; ++i) {
                             c.EntryStarted(i, "e");
                             c.EntryDone(i);
                           }
                           EXPECT_FALSE(c.StopRequested());
                           running.OnCloseRequested();
                           running.OnCloseRequested();
                           running.OnImportClicked();
                           EXPECT_TRUE(c.StopRequested());
                           const std::string line = "ERROR: " + std::string(kStoppedText);
                           c.WriteLine(line);
                           c.Finished(line, true);
                           return Outcome::Failed;
                         }};
    Click(running, button);
    EXPECT_EQ(d.view.log, Lines({kFilePicker, kFolderPicker, "progress shown", "stopping",
                                 "end: " + std::string(stopped) + " / folder "}));
    EXPECT_EQ(running.State(), DialogState::Finished);
  }
}

// The end shows every warning and error of the run after its closing line,
// which is not shown twice.
TEST(DialogButtons, EndShowsTheWholeOutcome) {
  DialogFixture d({"/games/a.arc", "/games/out"});
  OptionDialog running{d.view, d.console, d.options, true, [&](const Options&, Console& c) {
                         c.WriteLine("Exporting 1|2 = a");
                         c.WriteError("Warning: Kept \"a.txt\"");
                         c.WriteLine("ERROR: Entry \"b\" was not exported: damaged");
                         c.ShowMessage("Warning: a texture");
                         c.WriteLine("ERROR: It failed");
                         c.Finished("ERROR: It failed", true);
                         return Outcome::Failed;
                       }};
  running.OnExportClicked();
  EXPECT_EQ(d.view.log.back(), "end: ERROR: It failed (failed) / folder  / Warning: Kept \"a.txt\" / ERROR: Entry "
                               "\"b\" was not exported: damaged / Warning: a texture");
}

// An export that kept edited files offers to replace them; with the user's
// yes, and only then, it runs again with --overwrite.
TEST(DialogButtons, KeptEditsAreReplacedOnlyWithAYes) {
  test::TempDir dir;
  const std::string out = dir / "out";
  std::filesystem::create_directory(test::FsPath(out));
  DialogFixture d({"/games/a.arc", out});
  d.view.confirms = {false, true};
  OptionDialog running{d.view, d.console, d.options, false, [&](const Options& o, Console& c) {
                         d.view.log.push_back(o.overwrite ? "run, overwriting" : "run");
                         if (!o.overwrite) c.EditsKept(2);
                         c.Finished("Wrote it", false);
                         return Outcome::Completed;
                       }};
  running.OnReplaceEditsClicked();  // nothing ran yet
  running.OnExportClicked();
  running.OnReplaceEditsClicked();
  running.OnReplaceEditsClicked();
  running.OnReplaceEditsClicked();  // nothing kept any more
  const std::string question = "asked: Replace the 2 edited files in " + out +
                               " with what the archive holds? The edits in them will be lost.";
  EXPECT_EQ(d.view.log, Lines({kFilePicker, kFolderPicker, "progress shown", "run",
                               "end: Wrote it / folder " + out + " / offers to replace", question, question,
                               "progress shown", "run, overwriting", "end: Wrote it / folder " + out}));
}

// The import's folder chooser starts in the folder beside the archive named
// after it, where its export puts the files, when there is one.
TEST(DialogButtons, ImportChooserStartsAtTheArchivesFolder) {
  test::TempDir dir;
  std::filesystem::create_directory(test::FsPath(dir / "game"));
  std::filesystem::create_directory(test::FsPath(dir / "LOUD"));
  const struct {
    std::string archive, beside;
  } cases[] = {
      {dir / "game.arc", dir / "game"},
      {dir / "LOUD.ARC", dir / "LOUD"},
      {dir / "other.arc", ""},  // no such folder
      {dir / "game", ""},       // no ".arc" to take off
  };
  for (const auto& c : cases) EXPECT_EQ(ImportFolderBeside(c.archive), c.beside) << c.archive;

  DialogFixture d({dir / "game.arc", kCancel, dir / "game.arc", kCancel});
  d.dialog.OnImportClicked();
  d.dialog.OnExportClicked();
  EXPECT_EQ(d.view.log, Lines({kFilePicker, kFolderPicker + " from " + dir / "game", kFilePicker, kFolderPicker}));
}

TEST(DialogButtons, EndOffersTheFolderWrittenWhenItExists) {
  test::TempDir dir;
  const std::string archive = dir / "game.arc", out = dir / "out";
  std::filesystem::create_directory(test::FsPath(out));
  const std::string archiveFolder = WithoutTrailingSeparator(FolderPart(archive));
  struct Case {
    const char* button;
    std::string folder;  // chosen
    std::string offered;
  } cases[] = {
      {"Export", out, out},                            // the export's folder
      {"Import", out, archiveFolder},                  // the new archive lies beside the old
      {"Export", dir / "missing", ""},                 // nothing was made: nothing to open
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.button) + " " + c.folder);
    DialogFixture d({archive, c.folder}, Ending{"Wrote it"});
    Click(d.dialog, c.button);
    EXPECT_EQ(d.view.log.back(), "end: Wrote it / folder " + c.offered);
    d.dialog.OnOpenFolderClicked();
    EXPECT_EQ(d.view.opened, c.offered.empty() ? Lines() : Lines({"folder " + c.offered}));
    EXPECT_TRUE(d.console.messages.empty());
  }
}

// Browse opens an archive in the browser, or says why it cannot; the
// browser's Export runs the export of the names it gives, into the folder
// the user picks (from the one beside the archive), and the main window's
// Export afterwards takes every entry again.
TEST(DialogBrowser, OpensAnArchiveAndExportsTheEntriesChosen) {
  test::TempDir dir;
  const std::string arc = dir / "game.arc", beside = dir / "game", notArc = dir / "notes.arc";
  test::WriteFileBytes(arc, test::BuildArc({{"a\\one", test::ToBytes("TXTone")}, {"b", test::ToBytes("TXTtwo")}}));
  test::WriteFileBytes(notArc, test::ToBytes("just some notes"));
  std::filesystem::create_directory(test::FsPath(beside));
  const std::string browsePicker = "file picker: Select the ARC file to browse / ARC Files (*.arc)|*.arc";

  DialogFixture d({kCancel, notArc, arc, kCancel, beside, beside}, Ending{"Wrote it"}, false);
  d.dialog.OnBrowseClicked();  // cancelled
  d.dialog.OnBrowseClicked();  // not an archive
  d.dialog.OnBrowseClicked();
  EXPECT_EQ(d.dialog.State(), DialogState::Idle);
  d.dialog.OnExportEntriesClicked(arc, {"a\\one"});  // folder cancelled
  EXPECT_EQ(d.dialog.State(), DialogState::Idle);
  d.dialog.OnExportEntriesClicked(arc, {"a\\one"});
  d.dialog.OnExportEntriesClicked(arc, {});  // every entry, after a run
  EXPECT_EQ(d.view.log, Lines({browsePicker, browsePicker, browsePicker, "browser: 2 entries",
                               kFolderPicker + " from " + beside, kFolderPicker + " from " + beside,
                               "progress shown", "run -e " + arc + " " + beside + " [a\\one]",
                               "end: Wrote it / folder " + beside, kFolderPicker + " from " + beside,
                               "progress shown", "run -e " + arc + " " + beside, "end: Wrote it / folder " + beside}));
  EXPECT_EQ(d.console.messages,
            Lines({"\"" + notArc + "\" does not start with \"ARC\" and a zero byte: it is no ARC archive."}));

  DialogFixture after({arc, beside}, Ending{"Wrote it"});
  after.options.patterns = {"b"};  // left by an export from the browser
  after.dialog.OnExportClicked();
  EXPECT_EQ(after.view.log.at(3), "run -e " + arc + " " + beside + " pause");
}

// The choice of textures as PNG pictures goes with an export, from the
// window or the browser, and never with an import.
TEST(DialogBrowser, PicturesGoWithExportsOnly) {
  const auto runs = [](const DialogFixture& d) {
    Lines lines;
    for (const std::string& line : d.view.log)
      if (line.starts_with("run")) lines.push_back(line);
    return lines;
  };
  DialogFixture importing({"/a.arc", "/mod"}, Ending{"Wrote it"}, false);
  importing.dialog.OnPicturesToggled(true);
  importing.dialog.OnImportClicked();
  EXPECT_EQ(runs(importing), Lines({"run -i /a.arc /mod"}));

  DialogFixture d({"/a.arc", "/out", "/out", "/out"}, Ending{"Wrote it"}, false);
  d.dialog.OnPicturesToggled(true);
  d.dialog.OnExportClicked();
  d.dialog.OnExportEntriesClicked("/a.arc", {"x"}, true);
  d.dialog.OnExportEntriesClicked("/a.arc", {"x"}, false);
  EXPECT_EQ(runs(d), Lines({"run -e /a.arc /out as PNG", "run -e /a.arc /out [x] as PNG", "run -e /a.arc /out [x]"}));
}

// The tree's places, labels and count line, and the filter.
TEST(DialogBrowser, TreeOfTheEntriesShown) {
  auto archive = std::make_shared<BrowsedArchive>();
  archive->entries = {{.name = "ui\\texture\\icon", .suffix = ".dds", .kind = "texture",
                       .description = "DXT1 64x32 7 levels", .storedSize = 2000, .contentSize = 5000},
                      {.name = "sound/hit", .suffix = ".wav", .kind = "sound", .storedSize = 1, .contentSize = 0},
                      {.name = "top", .suffix = ".dat", .kind = "file", .storedSize = 9, .contentSize = 3 << 20,
                       .readable = false}};
  EntryBrowser browser(archive);
  EXPECT_EQ(browser.CountLine(), "3 entries");
  EXPECT_EQ(browser.TreePath(0), Lines({"ui", "texture", "icon.dds"}));
  EXPECT_EQ(browser.TreePath(1), Lines({"sound", "hit.wav"}));
  EXPECT_EQ(browser.TreePath(2), Lines({"top.dat"}));
  EXPECT_EQ(browser.Label(0), "icon.dds    DXT1 64x32 7 levels    2.0 KB stored, 4.9 KB");
  EXPECT_EQ(browser.Label(1), "hit.wav    sound    1 byte stored, ?");
  EXPECT_EQ(browser.Label(2), "top.dat    file    9 bytes stored, 3.0 MB    (damaged)");
  browser.SetFilter("*.dds  top");
  EXPECT_EQ(browser.Shown(), std::vector<size_t>({0, 2}));
  EXPECT_EQ(browser.CountLine(), "2 of 3 entries");
  browser.SetFilter("nothing");
  EXPECT_TRUE(browser.Shown().empty());
  EXPECT_EQ(browser.CountLine(), "0 of 3 entries");
}

// Without a program that opens folders, the window says so.
TEST(DialogButtons, OpenFolderWithoutAFileManagerSaysSo) {
  test::TempDir dir;
  DialogFixture d({dir / "game.arc", dir.path()}, Ending{"Wrote it"});
  d.view.canOpen = false;
  d.dialog.OnExportClicked();
  d.dialog.OnOpenFolderClicked();
  EXPECT_EQ(d.console.messages, Lines({"Cannot open the folder " + dir.path() +
                                       ": this desktop has no program that opens folders (xdg-open). Install "
                                       "xdg-utils, or open the folder in your file manager"}));
}

TEST(DialogButtons, NewAttemptAfterFolderCancelAsksForTheFileAgain) {
  DialogFixture d({"/games/a.arc", kCancel, "/games/b.arc", "/mods"});
  d.dialog.OnExportClicked();
  d.dialog.OnImportClicked();
  EXPECT_EQ(d.view.log, Lines({kFilePicker, kFolderPicker, kFilePicker, kFolderPicker, "progress shown",
                               "run -i /games/b.arc /mods pause", "end: ERROR: stop (failed) / folder "}));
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

// The progress and the outcome come from what the run tells, not from the
// words of its lines: real runs, each with the window's view of its end.
TEST(DialogProgress, FollowsWhatTheRunTells) {
  test::TempDir dir;
  const std::string arc = dir / "game.arc", notArc = dir / "notes.txt", out = dir / "out";
  test::WriteFileBytes(arc, test::BuildArc({{"a\\b", test::ToBytes("TXTone")}, {"c", test::ToBytes("TXTtwo")}}));
  test::WriteFileText(notArc, "just notes");
  const std::string missing =
      "ERROR: Cannot open file \"" + (dir / "missing.arc") + "\". " + test::MissingFileReason();
  struct Case {
    const char* name;
    Options options;
    RunProgress end;
  } cases[] = {
      {"export", {.option = "-e", .inputFile = arc, .outputFolder = out},
       {2, 2, "c", "Wrote 2 files into " + test::Native(out)}},
      {"import of nothing changed", {.option = "-i", .inputFile = arc, .outputFolder = out},
       {2, 2, "c.txt", "Wrote " + test::Native(arc) + ".NEW: 0 of 2 entries changed"}},
      {"refused archive", {.option = "-e", .inputFile = notArc, .outputFolder = out},
       {0, 0, "", "\"" + notArc + "\" does not start with \"ARC\" and a zero byte: it is no ARC archive.", true}},
      {"failure", {.option = "-e", .inputFile = dir / "missing.arc", .outputFolder = out},
       {0, 0, "", missing, true, {missing}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::RecordingConsole console;
    std::vector<RunProgress> heard;
    ProgressConsole progress(console, [&](const RunProgress& p) { heard.push_back(p); });
    RunOperation(c.options, progress);
    EXPECT_EQ(progress.Progress(), c.end) << progress.Progress().closingLine;
    // Every change is heard, and only a change.
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), c.end);
    for (size_t i = 1; i < heard.size(); ++i) EXPECT_NE(heard[i], heard[i - 1]);
  }
}

// A stop asked for while a real run goes on ends it before the next entry:
// the export keeps the files it wrote, the import writes no new archive, and
// no temporary file is left.
TEST(DialogProgress, StopEndsARealRunBeforeTheNextEntry) {
  test::TempDir dir;
  const std::string arc = dir / "game.arc", out = dir / "out";
  test::WriteFileBytes(arc, test::BuildArc({{"a", test::ToBytes("TXTone")}, {"b", test::ToBytes("TXTtwo")},
                                            {"c", test::ToBytes("TXTthree")}}));
  for (const char* option : {"-e", "-i"}) {
    SCOPED_TRACE(option);
    if (std::string(option) == "-e") std::filesystem::remove_all(test::FsPath(out));
    test::RecordingConsole console;
    std::atomic<bool> stop = false;
    ProgressConsole progress(console, [&](const RunProgress& p) { stop = stop || p.done == 1; }, &stop);
    EXPECT_EQ(RunOperation({.option = option, .inputFile = arc, .outputFolder = out}, progress), Outcome::Failed);
    EXPECT_EQ(progress.Progress().closingLine, "ERROR: " + std::string(kStoppedText));
    EXPECT_EQ(progress.Progress().done, 1u);
    if (std::string(option) == "-e") {
      EXPECT_EQ(test::ListFiles(out), Lines({"a.txt"}));
    } else {
      EXPECT_FALSE(std::filesystem::exists(test::FsPath(arc + ".NEW")));
    }
  }
  EXPECT_EQ(test::ListFiles(dir.path()), Lines({"game.arc", "out/a.txt"}));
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

// The window's module is loaded by its full path in the program's folder, or
// not at all: a path without "/" would have the loader search for it.
TEST(DialogModule, LoadedOnlyByItsFullPathInTheProgramsFolder) {
  const std::pair<Answer, Answer> cases[] = {
      {"/usr/lib/korvath-arc/", "/usr/lib/korvath-arc/korvath-arc-dialog.so"},
      {"/", "/korvath-arc-dialog.so"},
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"bin/", std::nullopt},
      {"/usr/lib/korvath-arc", std::nullopt},
  };
  for (const auto& [folder, module] : cases) EXPECT_EQ(DialogModulePath(folder), module) << folder.value_or("(none)");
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
  EXPECT_TRUE(StartDetached({"touch", name}));
  EXPECT_TRUE(Appears(name));

  EXPECT_FALSE(StartDetached({"korvath-no-such-program", "x"}));
  // The middle processes are reaped and the programs belong to init: no child
  // of ours is left, running or a zombie.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}
#endif

}  // namespace
}  // namespace korvath
