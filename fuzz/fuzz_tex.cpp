// TEX export and import: the input's first part is the TEX, an optional second
// part the DDS file to import; without one the exported DDS goes back in.
#include "FuzzUtil.h"
#include "formats/TEX.h"

using namespace korvath;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::vector<fuzz::Bytes> parts = fuzz::SplitParts(Data, Size);
  const std::string scratch = fuzz::FreshScratch();
  const std::string exported = scratch + "/x.dds", edited = scratch + "/y.dds";
  TMemoryStream tex(parts[0]);
  fuzz::TQuietConsole console;
  fuzz::Succeeds([&] { ExportTEX(tex, exported, console); });
  if (parts.size() > 1) fuzz::WriteBytes(edited, parts[1]);

  TMemoryStream rebuilt;
  fuzz::Succeeds([&] { ImportTEX(tex, rebuilt, parts.size() > 1 ? edited : exported); });
  return 0;
}
