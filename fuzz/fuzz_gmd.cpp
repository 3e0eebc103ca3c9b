// GMD export and import: the input's first part is the GMD, an optional second
// part the text file to import; without one the exported text goes back in.
#include "FuzzUtil.h"
#include "formats/GMD.h"

using namespace korvath;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::vector<fuzz::Bytes> parts = fuzz::SplitParts(Data, Size);
  const std::string scratch = fuzz::FreshScratch();
  const std::string exported = scratch + "/x.txt", edited = scratch + "/y.txt";
  TMemoryStream gmd(parts[0]);
  fuzz::Succeeds([&] { ExportGMD(gmd, exported); });
  if (parts.size() > 1) fuzz::WriteBytes(edited, parts[1]);
  const std::string& text = parts.size() > 1 ? edited : exported;

  TMemoryStream rebuilt;
  if (fuzz::Succeeds([&] { ImportGMD(gmd, rebuilt, text); }) && &text == &exported) {
    // The unedited text comes back from the rebuilt GMD as it was.
    ExportGMD(rebuilt, scratch + "/z.txt");
    fuzz::Require(fuzz::ReadBytes(scratch + "/z.txt") == fuzz::ReadBytes(exported), "export, import, export is stable");
  }
  return 0;
}
