/*
 * Shows one archive as a filtered tree and passes the user's choice on to the option dialog. The
 * constructor lays out the widgets and ties their callbacks to the methods here; `browser_`
 * decides which entries are shown, and Fill rebuilds the tree from it at the start and after each
 * change of the filter. Selecting an entry runs ShowEntry, which stores `preview_` and `layout_`;
 * ShowLevel reads both, also later when another level is picked, so ShowEntry has to come first.
 * PictureView keeps the decoded pixels and scales them when drawn.
 */
#include "app/BrowseWindow.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>

#include "util/Paths.h"

namespace korvath {

namespace {

constexpr int kWidth = 960, kHeight = 640, kMargin = 8, kRow = 25;
constexpr int kTreeWidth = 520, kTop = kMargin + kRow + kMargin;
// The side starts at 8 + 520 + 8 = 536 and is 960 - 536 - 8 = 416 wide.
constexpr int kSideLeft = kMargin + kTreeWidth + kMargin, kSideWidth = kWidth - kSideLeft - kMargin;
constexpr int kDetailsHeight = 170, kLevelTop = kTop + kDetailsHeight + kMargin;
constexpr int kPictureTop = kLevelTop + kRow + kMargin;
constexpr int kBottom = kHeight - kMargin - kRow;  // the top of the buttons
constexpr Fl_Fontsize kFontSize = 12;

// An entry's item keeps the entry's number plus one; a folder's keeps none.
void* EntryData(size_t entry) { return reinterpret_cast<void*>(static_cast<uintptr_t>(entry) + 1); }
std::optional<size_t> EntryOf(const Fl_Tree_Item* item) {
  const auto data = reinterpret_cast<uintptr_t>(item->user_data());
  // Entry 0 is stored as 1, so null is left to mean a folder.
  if (data == 0) return std::nullopt;
  return static_cast<size_t>(data - 1);
}

}  // namespace

// The image points into the pixels of `picture_` without copying them, so it has to go before they
// are replaced. The scaled copy goes too: draw compares only sizes and would reuse the old picture
// for a new one of equal size. Without a picture, or with a side of zero, only the background is
// drawn.
void PictureView::Set(std::optional<RgbaPicture> picture) {
  scaled_.reset();
  image_.reset();
  picture_ = std::move(picture);
  if (picture_ && picture_->width > 0 && picture_->height > 0)
    image_ = std::make_unique<Fl_RGB_Image>(picture_->pixels.data(), static_cast<int>(picture_->width),
                                            static_cast<int>(picture_->height), 4);
  redraw();
}

void PictureView::draw() {
  fl_push_clip(x(), y(), w(), h());
  fl_color(color());
  fl_rectf(x(), y(), w(), h());
  if (image_) {
    // Enlarged by a whole factor (at most 8) when it fits, else made to fit.
    const double fit = std::min(static_cast<double>(w()) / image_->w(), static_cast<double>(h()) / image_->h());
    // In an area of 416 x 347, a 64 x 64 picture fits 5.4 times and is drawn at 5, as 320 x 320; a
    // 4 x 4 one stops at 8. A 1024 x 512 one shrinks by 0.406 to 416 x 208.
    const double scale = fit >= 1 ? std::min(8.0, static_cast<double>(static_cast<int>(fit))) : fit;
    // A very flat picture would otherwise shrink to a side of 0.
    const int width = std::max(1, static_cast<int>(image_->w() * scale));
    const int height = std::max(1, static_cast<int>(image_->h() * scale));
    // The scaled copy is kept between draws and remade only when the target size changes.
    if (!scaled_ || scaled_->w() != width || scaled_->h() != height)
      scaled_.reset(static_cast<Fl_RGB_Image*>(image_->copy(width, height)));
    scaled_->draw(x() + (w() - width) / 2, y() + (h() - height) / 2);
  }
  fl_pop_clip();
}

BrowseWindow::BrowseWindow(std::shared_ptr<const BrowsedArchive> archive, OptionDialog& dialog, Fl_Font font,
                           Fl_Color panel)
    : browser_(std::move(archive)),
      dialog_(dialog),
      window_(kWidth, kHeight),
      filter_(kMargin + 40, kMargin, 360, kRow, "Filter"),
      count_(kMargin + 40 + 360 + kMargin, kMargin, kTreeWidth - 40 - 360 - kMargin, kRow),
      tree_(kMargin, kTop, kTreeWidth, kBottom - kMargin - kTop),
      details_(kSideLeft, kTop, kSideWidth, kDetailsHeight),
      level_(kSideLeft + 40, kLevelTop, 200, kRow, "Level"),
      picture_(kSideLeft, kPictureTop, kSideWidth, kBottom - kMargin - kPictureTop),
      export_(kMargin, kBottom, 150, kRow),
      pictures_(kMargin + 150 + kMargin, kBottom, 140, kRow, "Textures as PNG"),
      close_(kWidth - kMargin - 75, kBottom, 75, kRow, "Close") {
  // The widgets joined the window because it was the current FLTK group while they were
  // constructed, so `window_` must stay declared before them. That order also destroys them first,
  // and each leaves the group before the window goes.
  window_.end();
  // Extra width goes to the tree's part of the window; the side moves right and keeps its width,
  // which ShowDetails counts on.
  window_.resizable(&tree_);
  window_.size_range(kWidth, kHeight);
  const std::string title = FilePart(browser_.Archive().archive.Path()) + " - " + kProgramTitle;
  window_.copy_label(title.c_str());

  for (Fl_Widget* widget : {static_cast<Fl_Widget*>(&filter_), static_cast<Fl_Widget*>(&level_),
                            static_cast<Fl_Widget*>(&export_), static_cast<Fl_Widget*>(&pictures_),
                            static_cast<Fl_Widget*>(&close_)}) {
    widget->labelfont(font);
    widget->labelsize(kFontSize);
  }
  filter_.textfont(font);
  filter_.textsize(kFontSize);
  filter_.tooltip("Patterns as -e takes them, separated by spaces: * any characters, ? one; *.dds ui\\*");
  // The filter acts on each keystroke, without waiting for Enter.
  filter_.when(FL_WHEN_CHANGED);
  filter_.callback([](Fl_Widget*, void* w) { static_cast<BrowseWindow*>(w)->OnFilterChanged(); }, this);

  // Read-only, but its text can be selected and copied.
  count_.box(FL_FLAT_BOX);
  count_.color(FL_BACKGROUND_COLOR);
  count_.textfont(font);
  count_.textsize(kFontSize);

  tree_.showroot(0);
  tree_.selectmode(FL_TREE_SELECT_MULTI);
  // Set before Fill, because items are sorted as they are added.
  tree_.sortorder(FL_TREE_SORT_ASCENDING);
  tree_.item_labelfont(font);
  tree_.item_labelsize(kFontSize);
  tree_.callback([](Fl_Widget*, void* w) { static_cast<BrowseWindow*>(w)->OnTreeChanged(); }, this);

  details_.buffer(detailsText_);
  details_.textfont(font);
  details_.textsize(kFontSize);
  details_.wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);

  level_.textfont(font);
  level_.textsize(kFontSize);
  level_.callback(
      [](Fl_Widget*, void* w) {
        auto* window = static_cast<BrowseWindow*>(w);
        // The choice's value is -1 when nothing is picked; that counts as the first level.
        window->ShowLevel(static_cast<size_t>(std::max(window->level_.value(), 0)));
      },
      this);
  level_.hide();
  picture_.color(panel);
  picture_.hide();

  export_.callback([](Fl_Widget*, void* w) { static_cast<BrowseWindow*>(w)->OnExportClicked(); }, this);
  // Close and Escape close the browser only.
  const auto hide = [](Fl_Widget*, void* w) { static_cast<BrowseWindow*>(w)->Hide(); };
  close_.callback(hide, this);
  window_.callback(hide, this);

  Fill();
  ShowDetails({"Select an entry to see what it holds."}, "");
}

// Clearing the tree drops the selection as well, so the export label here needs to tell only "all"
// from "shown".
void BrowseWindow::Fill() {
  tree_.clear_children(tree_.root());
  // Each folder's item by its path, so that an entry finds its folder at once.
  std::map<std::string, Fl_Tree_Item*> folders;
  for (const size_t entry : browser_.Shown()) {
    const std::vector<std::string> path = browser_.TreePath(entry);
    Fl_Tree_Item* parent = tree_.root();
    std::string key;
    for (size_t level = 0; level + 1 < path.size(); ++level) {
      // The key is the whole path so far, so folders of the same name under different parents stay
      // apart. For the parts ui, icons, ok the keys are "ui\" and "ui\icons\"; the last part is
      // the entry itself.
      key.append(path[level]).push_back('\\');
      Fl_Tree_Item*& folder = folders[key];
      if (folder == nullptr) folder = tree_.add(parent, path[level].c_str());
      parent = folder;
    }
    Fl_Tree_Item* item = tree_.add(parent, browser_.Label(entry).c_str());
    item->user_data(EntryData(entry));
  }
  count_.value(browser_.CountLine().c_str());
  export_.copy_label(browser_.Shown().size() == browser_.Archive().entries.size() ? "Export all" : "Export shown");
  tree_.redraw();
}

void BrowseWindow::OnFilterChanged() {
  browser_.SetFilter(filter_.value());
  Fill();
}

void BrowseWindow::OnTreeChanged() {
  Fl_Tree_Item* item = tree_.callback_item();
  // The callback also comes for deselecting, opening and closing. A folder has no entry number, so
  // selecting one leaves the details as they were.
  if (tree_.callback_reason() == FL_TREE_REASON_SELECTED && item != nullptr) {
    if (const std::optional<size_t> entry = EntryOf(item)) ShowEntry(*entry);
  }
  const bool any = tree_.first_selected_item() != nullptr;
  const bool all = browser_.Shown().size() == browser_.Archive().entries.size();
  export_.copy_label(any ? "Export selected" : all ? "Export all" : "Export shown");
}

void BrowseWindow::ShowEntry(size_t entry) {
  preview_ = browser_.Preview(entry);
  layout_ = EntryBrowser::Layout(preview_);
  level_.clear();
  std::vector<std::string> lines = preview_.properties;
  if (layout_) {
    for (size_t i = 0; i < layout_->levels.size(); ++i) {
      const TextureLevel& level = layout_->levels[i];
      const std::string choice = std::to_string(i + 1) + ": " + std::to_string(level.width) + "x" +
                                 std::to_string(level.height);
      // "/" would make a submenu of the choice.
      level_.add(choice.c_str(), 0, nullptr, nullptr, 0);
    }
  }
  // For a texture, ShowLevel writes the details again, with the reason added if there is no
  // picture.
  ShowDetails(lines, preview_.messages);
  if (layout_ && !layout_->levels.empty()) {
    level_.value(0);
    level_.show();
    picture_.show();
    ShowLevel(0);
  } else {
    level_.hide();
    picture_.Set(std::nullopt);
    picture_.hide();
  }
}

// An empty result means there is no decoder, an exception that decoding failed; either way the
// view is blanked and the reason joins the properties. The lines start afresh from `preview_`, so
// reasons do not pile up from level to level.
void BrowseWindow::ShowLevel(size_t level) {
  std::optional<RgbaPicture> picture;
  std::string why;
  try {
    picture = EntryBrowser::Picture(preview_, level);
    if (!picture) why = "No picture: this program has no decoder for " + layout_->formatName + ".";
  } catch (const std::exception& error) {
    why = std::string("No picture: ") + error.what();
  }
  picture_.Set(std::move(picture));
  std::vector<std::string> lines = preview_.properties;
  if (!why.empty()) lines.push_back(why);
  ShowDetails(lines, preview_.messages);
}

void BrowseWindow::ShowDetails(const std::vector<std::string>& lines, const std::string& more) {
  std::string text;
  for (const std::string& line : lines) text.append(line).push_back('\n');
  if (!more.empty()) text.append("\n").append(more);
  detailsText_.text(text.c_str());
  // Messages take the whole side; a texture leaves room for its picture.
  details_.size(kSideWidth, more.empty() ? kDetailsHeight : picture_.y() + picture_.h() - kTop);
  // The whole window is redrawn because a details box that shrinks uncovers the area below it.
  window_.redraw();
}

// A set, because an entry selected along with its folder is met twice. It also puts the numbers in
// ascending order, whatever the order in the tree.
std::vector<size_t> BrowseWindow::Chosen() {
  std::set<size_t> chosen;
  // A lambda cannot call itself by name, so it is handed itself as `self`.
  const auto take = [&](auto&& self, Fl_Tree_Item* item) -> void {
    if (const std::optional<size_t> entry = EntryOf(item)) chosen.insert(*entry);
    for (int i = 0; i < item->children(); ++i) self(self, item->child(i));
  };
  for (Fl_Tree_Item* item = tree_.first_selected_item(); item != nullptr; item = tree_.next_selected_item(item))
    take(take, item);
  if (chosen.empty()) return browser_.Shown();
  return {chosen.begin(), chosen.end()};
}

void BrowseWindow::OnExportClicked() {
  // Every entry, when that is what is chosen, is the whole export.
  std::vector<std::string> names;
  const std::vector<size_t> chosen = Chosen();
  if (chosen.size() < browser_.Archive().entries.size())
    for (const size_t entry : chosen) names.push_back(browser_.Archive().entries[entry].name);
  // The dialog asks for the folder and runs the export; while it is picking or running already, it
  // ignores the call.
  dialog_.OnExportEntriesClicked(browser_.Archive().archive.Path(), names, pictures_.value() != 0);
}

}  // namespace korvath
