#include "util/Paths.h"

namespace korvath {

std::string FolderPart(std::string_view path) {
  const size_t i = path.find_last_of("\\/:");
  return i == std::string_view::npos ? std::string() : std::string(path.substr(0, i + 1));
}

std::string FilePart(std::string_view path) {
  const size_t i = path.find_last_of("\\/:");
  return std::string(i == std::string_view::npos ? path : path.substr(i + 1));
}

std::string MakePath(const std::string& Base, const std::string&, const std::string&,
                     const std::string&, const std::string&) {
  return Base;
}

std::string JoinEntryPath(const std::string& Folder, const std::string& Name) {
  return Folder + "/" + Name;
}

}  // namespace korvath
