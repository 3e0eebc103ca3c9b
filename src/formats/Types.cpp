#include "formats/Types.h"

namespace korvath {

void SaveByType(TMemoryStream&, const std::string&, IConsole&) {}
void LoadByType(TMemoryStream&, TMemoryStream&, const std::string&) {}

}  // namespace korvath
