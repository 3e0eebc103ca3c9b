/*
 * Holds the view state of an archive's entry list: a filter picks the entries to show, and the
 * other methods turn one entry into tree levels, a text label or a decoded texture. The
 * constructor applies a first filter, so the shown list is built before any other call. Entries
 * are addressed by their index in the archive, not by their place in the filtered list.
 */
#include <cstdio>

#include "app/Dialog.h"

namespace korvath {

EntryBrowser::EntryBrowser(std::shared_ptr<const BrowsedArchive> archive) : archive_(std::move(archive)) {
  SetFilter("");
}

void EntryBrowser::SetFilter(const std::string& filter) {
  const std::vector<std::string> patterns = FilterPatterns(filter);
  filtered_ = !patterns.empty();
  // Rebuilt from scratch in archive order; indices kept from an earlier filter no longer match
  // positions here.
  shown_.clear();
  for (size_t i = 0; i < archive_->entries.size(); ++i)
    if (EntryShown(archive_->entries[i], patterns)) shown_.push_back(i);
}

std::string EntryBrowser::CountLine() const {
  const size_t count = archive_->entries.size();
  const std::string all = std::to_string(count) + (count == 1 ? " entry" : " entries");
  return filtered_ ? std::to_string(shown_.size()) + " of " + all : all;
}

std::vector<std::string> EntryBrowser::TreePath(size_t entry) const {
  const BrowsedEntry& e = archive_->entries[entry];
  std::vector<std::string> path;
  size_t start = 0;
  for (size_t at = e.name.find_first_of("\\/"); at != std::string::npos; at = e.name.find_first_of("\\/", start)) {
    // Empty levels from leading or doubled separators are dropped: "a//b\c" gives a, b, c.
    if (at > start) path.push_back(e.name.substr(start, at - start));
    start = at + 1;
  }
  // Added even when empty, so the path has at least one level and Label can take back().
  path.push_back(e.name.substr(start) + e.suffix);
  return path;
}

std::string EntryBrowser::Label(size_t entry) const {
  const BrowsedEntry& e = archive_->entries[entry];
  std::string label = TreePath(entry).back();
  label.append("    ").append(e.description.empty() ? e.kind : e.description);
  // A negative size counts as 0; the unsigned cast would turn it into a huge number.
  label.append("    ").append(ReadableSize(static_cast<uint64_t>(std::max<int64_t>(e.storedSize, 0))));
  label.append(" stored, ").append(e.contentSize > 0 ? ReadableSize(e.contentSize) : "?");
  if (!e.readable) label.append("    (damaged)");
  return label;
}

std::optional<TextureLayout> EntryBrowser::Layout(const EntryPreview& preview) {
  if (preview.texture.empty()) return std::nullopt;
  return ReadTextureLayout(preview.texture);
}

std::optional<RgbaPicture> EntryBrowser::Picture(const EntryPreview& preview, size_t level) {
  if (preview.texture.empty()) return std::nullopt;
  return DecodeTextureLevel(preview.texture, level);
}

std::string ReadableSize(uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  const char* units[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1024;
  size_t unit = 0;
  // Stops at TB however large the value. Rounding comes later, so 1048575 bytes stay below 1024
  // here and print as "1024.0 KB".
  while (value >= 1024 && unit + 1 < std::size(units)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

}  // namespace korvath
