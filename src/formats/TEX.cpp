#include "formats/TEX.h"

namespace korvath {

bool ExportTEX(TMemoryStream&, const std::string&, IConsole&) { return false; }
int32_t ImportTEX(TMemoryStream&, TMemoryStream&, const std::string&) { return 0; }

}  // namespace korvath
