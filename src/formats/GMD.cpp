#include "formats/GMD.h"

namespace korvath {

void ExportGMD(TMemoryStream&, const std::string&) {}
void ImportGMD(TMemoryStream&, TMemoryStream&, const std::string&) {}

}  // namespace korvath
