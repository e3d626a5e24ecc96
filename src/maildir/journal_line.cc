/*
 * Turns journal entries into text and back. journalLine joins three fields and reportLine reuses
 * it with a fixed first field; journalLines splits the bytes into entries, noting why a bad one is
 * ignored, while keysIn takes the keys alone. Both readers check keys with isBundleKey, whose
 * helpers digits and literal eat a view from the front, so the order of those calls is the format
 * itself. bundleIdentity and bundleKeyStemOf drop a key's +N first, so a bundle counted in part
 * gives the same result as the whole one.
 */
#include "maildir/journal_line.h"

#include "maildir/packet_names.h"

namespace pelna::maildir {

namespace {

// Consumes a run of digits (at least one, at most 20) from the front of `text`.
bool digits(std::string_view& text) {
  // The scan may take 21 characters so that an unsigned run of 21 digits is seen and refused.
  // After a minus sign it stops at 20 digits, and a 21st stays in the text, where the caller's
  // next literal or end check fails on it.
  std::size_t n = 0;
  if (!text.empty() && text[0] == '-') ++n;  // a time before 1970
  const std::size_t first = n;
  while (n < text.size() && n < 21 && text[n] >= '0' && text[n] <= '9') ++n;
  if (n == first || n - first > 20) return false;
  text.remove_prefix(n);
  return true;
}

bool literal(std::string_view& text, char c) {
  if (text.empty() || text[0] != c) return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

std::string journalLine(std::string_view name, std::string_view identity, std::string_view key) {
  std::string line;
  line.reserve(name.size() + identity.size() + key.size() + 3);
  line.append(name).append("\t").append(identity).append("\t").append(key).append("\n");
  return line;
}

std::string fileIdentityText(std::uint64_t inode, std::uint64_t size, std::int64_t seconds, long nanoseconds) {
  return std::to_string(inode) + ":" + std::to_string(size) + ":" + std::to_string(seconds) + "." +
         std::to_string(nanoseconds);
}

std::string reportLine(std::string_view path, std::string_view identity) {
  // The 3 counts two tabs and the line feed. journalLines measures a line without its line feed,
  // so a line that passes here is within the reader's limit too.
  if (path.empty() || path.find_first_of("\t\r\n") != std::string_view::npos ||
      path.size() + identity.size() + kReportField.size() + 3 > kLongestJournalLine) {
    return "";
  }
  return journalLine(kReportField, path, identity);
}

std::vector<JournalLine> journalLines(std::string_view bytes) {
  std::vector<JournalLine> lines;
  std::size_t number = 0;
  while (!bytes.empty()) {
    JournalLine& out = lines.emplace_back();
    out.number = ++number;
    const std::size_t end = bytes.find('\n');
    const bool ended = end != std::string_view::npos;
    const std::string_view line = bytes.substr(0, ended ? end : bytes.size());
    // The line is taken off before any check, so each continue below still moves on to the next
    // line.
    bytes.remove_prefix(ended ? end + 1 : bytes.size());
    if (!ended) {
      out.ignored = "it does not end";
      break;
    }
    if (line.size() > kLongestJournalLine) {
      out.ignored = "it is too long";
      continue;
    }
    const std::size_t tab1 = line.find('\t');
    const std::size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
    // Exactly two tabs are required: a missing second one and a third one are both refused.
    if (tab2 == std::string_view::npos || line.find('\t', tab2 + 1) != std::string_view::npos) {
      out.ignored = "it is not NAME, IDENTITY and KEY";
      continue;
    }
    // Report lines are told apart before the packet checks, because their second field is a path
    // and their last an identity, not a key.
    if (line.substr(0, tab1) == kReportField) {
      out.report = true;
      out.name = line.substr(tab1 + 1, tab2 - tab1 - 1);
      out.identity = line.substr(tab2 + 1);
      if (out.name.empty() || !isFileIdentity(out.identity)) out.ignored = "it names no report with its identity";
      continue;
    }
    out.name = line.substr(0, tab1);
    out.identity = line.substr(tab1 + 1, tab2 - tab1 - 1);
    out.key = line.substr(tab2 + 1);
    if (!isPlainPacketName(out.name)) {
      out.ignored = "its name is not a packet's the unpacker places";
    } else if (!isFileIdentity(out.identity)) {
      out.ignored = "it has no valid file identity";
    } else if (!isBundleKey(out.key)) {
      out.ignored = "it has no valid bundle key";
    }
  }
  return lines;
}

// Only the last field is checked, so a record's bare key and a journal's third field are read
// alike, and a key counts even where journalLines ignores its line for a bad name. A report line
// adds nothing, as an identity is no valid key. Repeated keys are kept.
std::vector<std::string> keysIn(std::string_view bytes) {
  std::vector<std::string> keys;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) break;  // a line that does not end is no line of ours
    const std::string_view line = bytes.substr(start, end - start);
    const std::size_t tab = line.rfind('\t');
    const std::string_view key = tab == std::string_view::npos ? line : line.substr(tab + 1);
    if (isBundleKey(key)) keys.emplace_back(key);
    start = end + 1;
  }
  return keys;
}

namespace {

// The whole key's form, SIZE:SECONDS.NANOS:SHA-256.
bool isWholeKey(std::string_view text) {
  // Each call shortens the text, so what is left at the size test must be the hash alone.
  if (!digits(text) || !literal(text, ':') || !digits(text) || !literal(text, '.') || !digits(text) ||
      !literal(text, ':') || text.size() != 64) {
    return false;
  }
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The packets of "+N": N from 1, at most 9 digits without leading zeros; 0 when it is not one.
std::size_t partCount(std::string_view suffix) {
  if (suffix.size() < 2 || suffix.size() > 10 || suffix[0] != '+' || suffix[1] == '0') return 0;
  std::size_t n = 0;
  for (char c : suffix.substr(1)) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  return n;
}

}  // namespace

std::string_view wholeBundleKey(std::string_view key) {
  const std::size_t plus = key.find('+');
  return plus == std::string_view::npos ? key : key.substr(0, plus);
}

std::size_t packetsCountedIn(std::string_view key) {
  const std::size_t plus = key.find('+');
  return plus == std::string_view::npos ? 0 : partCount(key.substr(plus));
}

// An earlier +N is replaced, not added to: KEY+1000 with 2000 packets gives KEY+2000.
std::string partBundleKey(std::string_view key, std::size_t packets) {
  return std::string(wholeBundleKey(key)) + "+" + std::to_string(packets);
}

// The split is at the first plus, so a second one, as in KEY+5+5, lands in the suffix and
// partCount refuses it.
bool isBundleKey(std::string_view text) {
  const std::size_t plus = text.find('+');
  if (plus == std::string_view::npos) return isWholeKey(text);
  return isWholeKey(text.substr(0, plus)) && partCount(text.substr(plus)) > 0;
}

// Cuts out the text between the first two colons, keeping the first: 1234:1700000000.5:HASH
// becomes 1234:HASH. A text with fewer than two colons comes back without its +N but otherwise
// whole.
std::string bundleIdentity(std::string_view key) {
  key = wholeBundleKey(key);
  const std::size_t first = key.find(':');
  const std::size_t second = first == std::string_view::npos ? first : key.find(':', first + 1);
  if (second == std::string_view::npos) return std::string(key);
  return std::string(key.substr(0, first + 1)).append(key.substr(second + 1));
}

std::string_view bundleKeyStemOf(std::string_view key) {
  key = wholeBundleKey(key);
  const std::size_t last = key.rfind(':');
  return last == std::string_view::npos ? key : key.substr(0, last + 1);
}

bool isFileIdentity(std::string_view text) {
  return digits(text) && literal(text, ':') && digits(text) && literal(text, ':') && digits(text) && literal(text, '.') &&
         digits(text) && text.empty();
}

}  // namespace pelna::maildir
