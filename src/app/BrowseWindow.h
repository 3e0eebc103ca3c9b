// The browser on the screen, with FLTK: an archive's entries as a tree of
// folders with a filter field above it; the entry selected read in full
// beside it (its properties, a texture's picture level by level, a message
// file's messages); Export hands the selected entries to the option dialog.
#pragma once

// Fl.H first: on Windows it sets up the platform the other headers look for.
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Tree.H>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Dialog.h"

namespace korvath {

// A decoded texture level, drawn whole in the widget's area: enlarged by a
// whole factor when it is small, made smaller when it does not fit, centred.
class PictureView : public Fl_Widget {
 public:
  PictureView(int x, int y, int w, int h) : Fl_Widget(x, y, w, h) {}
  void Set(std::optional<RgbaPicture> picture);
  void draw() override;

 private:
  std::optional<RgbaPicture> picture_;
  std::unique_ptr<Fl_RGB_Image> image_, scaled_;
};

class BrowseWindow {
 public:
  BrowseWindow(std::shared_ptr<const BrowsedArchive> archive, OptionDialog& dialog, Fl_Font font, Fl_Color panel);
  BrowseWindow(const BrowseWindow&) = delete;
  BrowseWindow& operator=(const BrowseWindow&) = delete;

  void Show() { window_.show(); }
  void Hide() { window_.hide(); }
  bool Shown() { return window_.shown() != 0; }

 private:
  // The tree of the entries the filter lets through, all folders open.
  void Fill();
  void OnFilterChanged();
  void OnTreeChanged();
  void ShowEntry(size_t entry);
  void ShowLevel(size_t level);
  void ShowDetails(const std::vector<std::string>& lines, const std::string& more);
  void OnExportClicked();
  // The entries selected, those below a selected folder included; with
  // nothing selected, every entry shown.
  std::vector<size_t> Chosen();

  EntryBrowser browser_;
  OptionDialog& dialog_;
  Fl_Text_Buffer detailsText_;
  Fl_Double_Window window_;
  Fl_Input filter_;
  Fl_Output count_;
  Fl_Tree tree_;
  Fl_Text_Display details_;
  Fl_Choice level_;
  PictureView picture_;
  Fl_Button export_;
  Fl_Check_Button pictures_;
  Fl_Button close_;
  EntryPreview preview_;
  std::optional<TextureLayout> layout_;
};

}  // namespace korvath
