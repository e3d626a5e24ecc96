/*
 * Makes and recognizes the counted journals' names from one shared stem.
 */
#include "maildir/names.h"

namespace pelna::maildir {

namespace {

constexpr std::string_view kCountedJournalStem = "pelna.jd";

}  // namespace

std::vector<std::string> countedJournalNames() {
  std::vector<std::string> names;
  for (char d = '0'; d <= '9'; ++d) names.push_back(std::string(kCountedJournalStem) + d);
  return names;
}

bool isCountedJournalName(std::string_view name) {
  // Exactly one byte may follow the stem, so pelna.jd10 fails on its size; the comparison is
  // case-sensitive.
  return name.size() == kCountedJournalStem.size() + 1 && name.starts_with(kCountedJournalStem) &&
         name.back() >= '0' && name.back() <= '9';
}

}  // namespace pelna::maildir
