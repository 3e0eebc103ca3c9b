#include "ops/EntryPatterns.h"

#include <algorithm>
#include <optional>

#include "formats/EntryKinds.h"
#include "util/Compression.h"
#include "util/Error.h"
#include "util/Paths.h"

namespace korvath {

namespace {

char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The length of the UTF-8 sequence that starts at text[at]; a stray byte
// counts as one character.
size_t CharLength(std::string_view text, size_t at) {
  const auto lead = static_cast<uint8_t>(text[at]);
  const size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  return std::min(length, text.size() - at);
}

bool SameChar(char a, char b) { return (IsSeparator(a) && IsSeparator(b)) || FoldCase(a) == FoldCase(b); }

}  // namespace

bool MatchesPattern(std::string_view pattern, std::string_view name) {
  // Greedy matching with one point to return to: the last "*" and the name
  // position it was tried at. Each later "*" supersedes the earlier, so the
  // work stays linear in the name for each "*".
  size_t p = 0, n = 0;
  size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = ++p;
      starN = n;
    } else if (p < pattern.size() && pattern[p] == '?' && !IsSeparator(name[n])) {
      ++p;
      n += CharLength(name, n);
    } else if (p < pattern.size() && SameChar(pattern[p], name[n])) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP;
      starN += CharLength(name, starN);
      n = starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

ChosenEntries ChooseEntries(const OpenedArchive& archive, const std::vector<ArcEntry>& table,
                            const std::vector<std::string>& patterns) {
  ChosenEntries chosen;
  std::vector<bool> used(patterns.size());
  const auto match = [&](const std::string& name) {
    bool any = false;
    for (size_t k = 0; k < patterns.size(); ++k) {
      if (MatchesPattern(patterns[k], name)) used[k] = any = true;
    }
    return any;
  };
  for (size_t i = 0; i < table.size(); ++i) {
    bool matches = match(table[i].name);
    // The suffix also when a pattern has matched nothing yet, so that no
    // pattern is reported unmatched that matches a file name.
    if (!matches || std::find(used.begin(), used.end(), false) != used.end()) {
      // A stream outside the file or damaged at its start gives no suffix
      // to match: the name alone decides.
      std::optional<StoredRange> range;
      try {
        range = StoredRangeOf(table[i], archive.file->Size());
      } catch (const Error&) {
      }
      try {
        if (range) {
          InflateStream stream(archive.Pieces(*range));
          const std::span<const uint8_t> head = stream.Next();
          matches = match(table[i].name + FileSuffix(KindOf(head), head)) || matches;
        }
      } catch (const StreamDamage&) {
      }
    }
    if (matches) chosen.entries.push_back(i);
  }
  for (size_t k = 0; k < patterns.size(); ++k) {
    if (!used[k]) chosen.unmatched.push_back(patterns[k]);
  }
  return chosen;
}

}  // namespace korvath
