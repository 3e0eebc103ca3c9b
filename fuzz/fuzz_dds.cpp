// Loading an arbitrary DDS file; what loads is saved and loaded again unchanged.
#include "FuzzUtil.h"
#include "formats/DDS.h"

using namespace korvath;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string scratch = fuzz::FreshScratch();
  fuzz::WriteBytes(scratch + "/x.dds", {Data, Size});
  TDDS dds;
  dds.Create();
  if (!fuzz::Succeeds([&] { dds.LoadFromFile(scratch + "/x.dds"); })) return 0;

  dds.SaveToFile(scratch + "/y.dds");
  TDDS again;
  again.LoadFromFile(scratch + "/y.dds");
  fuzz::Require(std::equal(dds.Magic, dds.Magic + 4, again.Magic) && dds.Header == again.Header &&
                    dds.Header10 == again.Header10 && dds.Data.Bytes() == again.Data.Bytes(),
                "a saved image loads back the same");
  return 0;
}
