/*
 * Reduces a tosser's area list to its tags. readAreaList splits lines with wordsOf and gathers two
 * lists side by side, one from keyword lines and one from first words; a single keyword line
 * decides for the first. Letter case is ignored by comparing upperCase forms, while the tags
 * returned keep their own spelling.
 */
#include "stats/area_list.h"

#include <string>
#include <unordered_set>

#include "dos/text_functions.h"

namespace pelna {

namespace {

// CR counts as a blank because getline leaves it on lines ended by CR LF, where it would stick to
// the last word.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The words of a line: blanks between them, a word in quotes taken whole without them.
std::vector<Text> wordsOf(const std::string& line) {
  std::vector<Text> words;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && blank(line[at])) ++at;
    if (at == line.size()) break;
    if (line[at] == '"') {
      const std::size_t end = line.find('"', at + 1);
      // A quote that is not closed takes the rest of the line.
      words.push_back(line.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1));
      at = end == std::string::npos ? line.size() : end + 1;
    } else {
      std::size_t end = at;
      while (end < line.size() && !blank(line[end])) ++end;
      words.push_back(line.substr(at, end - at));
      at = end;
    }
  }
  return words;
}

}  // namespace

bool sameTag(const Text& a, const Text& b) { return a.size() == b.size() && upperCase(a) == upperCase(b); }

std::vector<Text> readAreaList(std::istream& in) {
  std::vector<Text> keyed, plain;
  // Set even by an AREA line that adds no tag, so a file with just a BAD area gives an empty list.
  bool anyKeyed = false;
  std::unordered_set<Text> seenKeyed, seenPlain;
  const auto add = [](std::vector<Text>& list, std::unordered_set<Text>& seen, const Text& tag) {
    if (!tag.empty() && seen.insert(upperCase(tag)).second) list.push_back(tag);
  };
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<Text> words = wordsOf(line);
    if (words.empty() || words[0][0] == '#' || words[0][0] == ';') continue;
    const Text keyword = upperCase(words[0]);
    if (keyword == "AREA" || keyword == "ECHOAREA") {
      anyKeyed = true;
      if (words.size() < 2) continue;
      const Text tag = upperCase(words[1]);
      // crashmail's area for what it cannot toss, and its templates for new areas.
      if (keyword == "AREA" && (tag == "BAD" || tag.rfind("DEFAULT", 0) == 0)) continue;
      add(keyed, seenKeyed, words[1]);
    } else if (!anyKeyed) {
      add(plain, seenPlain, words[0]);
    }
  }
  return anyKeyed ? keyed : plain;
}

}  // namespace pelna
