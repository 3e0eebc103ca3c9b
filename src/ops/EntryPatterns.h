// Entries picked by name patterns on the command line: "*" stands for any
// run of characters, "\" and "/" included, "?" for one character that is no
// separator; "\" and "/" are the same separator, and the letters A to Z match
// either case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/Arc.h"
#include "ops/OpenArchive.h"

namespace korvath {

// True when the pattern matches the whole name. A character is a whole UTF-8
// sequence, so "?" stands for one character of any length.
bool MatchesPattern(std::string_view pattern, std::string_view name);

struct ChosenEntries {
  std::vector<size_t> entries;         // the matching entries, in table order
  std::vector<std::string> unmatched;  // the patterns that matched no entry
};
// The entries of the table whose names match one of the patterns, either as
// stored or followed by the suffix of the entry's exported file (".dds",
// ".txt", ...), as a listing shows them. The suffix costs the inflation of
// the entry's first piece, so it is looked up only while it can matter: for a
// name that matches no pattern as it is, or while a pattern has matched
// nothing. An entry whose stream cannot be read for its suffix is matched by
// its name alone.
ChosenEntries ChooseEntries(const OpenedArchive& archive, const std::vector<ArcEntry>& table,
                            const std::vector<std::string>& patterns);

}  // namespace korvath
