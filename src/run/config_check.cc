/*
 * Reads PELNA.CFG into raw values, turns them into the site configuration a run would use, and
 * reports on both. The raw values tell which line each came from, how it ended and whether it was
 * there at all; the configuration gives the text as a run takes it. The full check lists the
 * values first and then passes one warning counter through the checks of numbers, user name,
 * directories, unpack program and scratch file. That counter alone decides between the clean and
 * the warned status, while a file that cannot be read ends either command early with a status of
 * its own.
 */
#include "run/config_check.h"

#include <array>
#include <cmath>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "dos/cp437.h"
#include "dos/failure.h"
#include "dos/number_reading.h"
#include "dos/path_parts.h"
#include "dos/text_functions.h"
#include "dos_io/file_slot.h"
#include "maildir/names.h"
#include "platform/system_error.h"

namespace pelna {

namespace {

// Has to agree with the seven names of kConfigKeys and the entries of the `taken` arrays, since
// all of them are indexed up to this count.
constexpr int kValues = static_cast<int>(maildir::kConfigValueCount);

// A value between quotes with every byte visible: control bytes by name, the rest as the
// screen shows CP437.
std::string visible(std::string_view text) {
  // The quotes make blanks at either end of a value show up.
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (byte) {
      case '\r': out += "<CR>"; break;
      case '\n': out += "<LF>"; break;
      case '\t': out += "<TAB>"; break;
      case 0: out += "<NUL>"; break;
      default:
        // Other control bytes appear as two hexadecimal digits: byte 26 has the high half 1 and
        // the low half 10, so it comes out as <1A>.
        if (byte < 0x20 || byte == 0x7f) {
          static const char* const kHex = "0123456789ABCDEF";
          out += "<";
          out += kHex[byte >> 4];
          out += kHex[byte & 15];
          out += ">";
        } else {
          out += cp437Glyph(byte);
        }
    }
  }
  return out + "\"";
}

// The end of the text has no bytes of its own to name, so it falls out of the switch to the last
// return.
const char* endName(ConfigLineEnd end) {
  switch (end) {
    case ConfigLineEnd::crLf: return "CR LF";
    case ConfigLineEnd::cr: return "CR";
    case ConfigLineEnd::lf: return "LF";
    case ConfigLineEnd::endOfText: break;
  }
  return "end of file";
}

bool endsInSeparator(const Text& dir) { return !dir.empty() && (dir.back() == '/' || dir.back() == '\\'); }

// The Linux directory into which a run creates `prefix` followed by a file name, or
// nothing when a directory on the way is missing.
std::optional<std::string> directoryUnder(FileSystem& files, const Text& prefix) {
  // The added X stands for a file name, so that the lookup resolves the directories before it and
  // cutting the last part off leaves the directory. An empty prefix thus asks about the current
  // directory, and "netmail" without a separator asks about the directory that would hold
  // "netmailX".
  try {
    return parentDirectory(files.pathForNew(prefix + "X"));
  } catch (const Failure&) {
    return std::nullopt;
  }
}

// Passed by reference through every check, so that `count` covers the whole run of them; a warning
// written to the stream by another way would leave the exit status at clean.
struct Warnings {
  std::ostream& out;
  int count = 0;
  void operator()(const std::string& line) {
    out << "warning: " << line << "\n";
    ++count;
  }
};

void checkNumber(Warnings& warn, const char* key, const Text& text) {
  // At most five digits are let through, so the std::stol below cannot overflow or throw. Leading
  // zeros pass: "00007" is accepted without a warning, while "32768" has five digits but fails the
  // range test.
  bool digits = !text.empty() && text.size() <= 5;
  for (const char c : text) digits = digits && c >= '0' && c <= '9';
  if (digits && std::stol(text) <= 32767) return;
  std::string taken;
  // The warning shows what the text really becomes by running it through the same kind of
  // conversion to a 16-bit number; when that raises a failure, its number is quoted instead.
  try {
    taken = "pelna takes it as " + std::to_string(toInt16(numericValue(text)));
  } catch (const Failure& failure) {
    taken = "pelna fails on it when it writes the report (error " + std::to_string(failure.failureNumber) + ")";
  }
  warn(std::string(key) + ": " + visible(text) + " is not a whole number from 0 to 32767 written in digits alone; " +
       taken);
}

// `example` names what a run joins to the prefix: "the report 6.msg".
bool isDirectoryAt(FileSystem& files, const std::string& path) {
  return files.entryKind(path) == EntryKind::directory;
}

// Makes two separate tests, so one value can draw two warnings: first how the prefix is spelled,
// then the directory it leads to. The second chain stops at its first match, from missing through
// unreadable to unwritable. For the prefix "netmail" and the name "6.msg" the first warning
// contrasts "netmail6.msg" with "netmail/6.msg".
void checkDirectory(FileSystem& files, Warnings& warn, const char* key, const Text& prefix, const char* what, const char* example,
                    const char* name) {
  if (prefix.empty()) {
    warn(std::string(key) + ": empty: pelna uses its own directory as the " + what + " directory");
  } else if (!endsInSeparator(prefix)) {
    warn(std::string(key) + ": " + visible(prefix) + " does not end in '/': pelna joins file names to it as they " +
         "stand (" + example + " " + visible(prefix + name) + ", not " + visible(prefix + "/" + name) + ")");
  }
  const auto dir = directoryUnder(files, prefix);
  const std::string& literal = prefix;
  // A failed lookup need not mean a missing directory. If the prefix exists exactly as spelled but
  // cannot be read, that is the cause to report, so this case has to come before the "does not
  // exist" one.
  if (!dir && isDirectoryAt(files, literal) && !files.mayReadDirectory(literal)) {
    // Names in it are looked up ignoring case, which takes reading it.
    warn(std::string(key) + ": this user cannot read the " + what + " directory " + literal);
  } else if (!dir || !isDirectoryAt(files, *dir)) {
    warn(std::string(key) + ": the " + what + " directory " + visible(prefix) + " does not exist");
  } else if (!files.mayReadDirectory(*dir)) {
    warn(std::string(key) + ": this user cannot read the " + what + " directory " + *dir);
  } else if (!files.mayWriteDirectory(*dir)) {
    warn(std::string(key) + ": this user cannot write in the " + what + " directory " + *dir);
  }
}

// Looks at the first word of the command alone; its options are not examined.
void checkUnpack(FileSystem& files, Warnings& warn, const Text& command) {
  const auto start = command.find_first_not_of(" \t");
  if (start == std::string::npos) {
    warn("unpack: empty: no program unpacks the bundles");
    return;
  }
  // Without a blank after the word, find_first_of gives npos, and npos less `start` is still more
  // than the characters left, so substr takes the rest. "unzip -o" gives "unzip".
  std::string word = command.substr(start, command.find_first_of(" \t", start) - start);
  const Text verb = upperCase(word);
  // These verbs are accepted in upper or lower case without looking for a program of that name.
  if (verb == "DIR" || verb == "DEL" || verb == "ERASE") return;
  if (word.find_first_of("/\\") != std::string::npos) {
    // A word with a separator is a path, replaced by the file it resolves to. When nothing is
    // found or the lookup fails, the word stays as typed and the test for an executable decides.
    try {
      if (const auto found = files.pathOf(word)) word = *found;
    } catch (const Failure&) {
    }
    // Keeps a path from being taken for a bare program name, both in the search and in the wording
    // of the warning, which go by the presence of '/'.
    if (word.find('/') == std::string::npos) word = "./" + word;
  }
  if (!files.findExecutable(word)) {
    warn("unpack: the program " + visible(word) + " is not " +
         (word.find('/') == std::string::npos ? "on PATH" : "an executable file"));
  }
}

void checkScratch(FileSystem& files, Warnings& warn) {
  try {
    const std::string tmp = files.pathForNew(maildir::kListingFile);
    // Write permission on the file is asked for only when it exists; a file yet to be created
    // depends on the directory, tested next.
    if (isDirectoryAt(files, tmp) || (files.pathOf(maildir::kListingFile) && !files.mayWriteFile(tmp))) {
      warn(std::string(maildir::kListingFile) + ": this user cannot write " + tmp + ": every run ends at the listing");
    } else if (!files.mayWriteDirectory(parentDirectory(tmp))) {
      warn(std::string(maildir::kListingFile) + ": this user cannot create or remove files in pelna's directory");
    }
  } catch (const Failure&) {
    warn(std::string(maildir::kListingFile) + ": pelna's directory cannot be read");
  }
}

// Where the first byte 26 stands in PELNA.CFG (from 1), when bytes follow it.
std::optional<std::uint64_t> endMarkBeforeMore(FileSystem& files) {
  // Reads the raw file, as the parsed values do not tell where the text was cut off.
  std::string identity;
  auto file = files.open(maildir::kConfigFile, OpenMode::read, identity);
  std::vector<char> bytes(file->length());
  // Drops whatever the read did not deliver, so the search sees real bytes only.
  bytes.resize(file->readAt(0, bytes.data(), bytes.size()));
  file->close();
  // Stops one short of the last byte, so a mark that closes the file is not reported. For "5020",
  // CR, LF, byte 26 and "7" the mark is at index 6 and the result is 7. An empty file skips the
  // loop.
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] == '\x1a') return i + 1;
  }
  return std::nullopt;
}

bool readValues(FileSystem& files, std::array<ConfigValue, kValues>& values, std::ostream& err) {
  FileSlot slot(files);
  try {
    values = readConfigValues(slot);
    return true;
  } catch (const Failure& failure) {
    // The slot is given up before the failure is reported, as the read may have stopped with the
    // file still open.
    slot.abandon();
    err << "pelna: PELNA.CFG cannot be read: " << failureCause(failure) << " (error " << failure.failureNumber
        << (failure.where.empty() ? "" : ", ") << failure.where << ")\n";
    return false;
  }
}

}  // namespace

std::optional<int> configKeyIndex(const std::string& key) {
  // The comparison is exact, so "net" gives 0 and "Net" gives nothing.
  for (int i = 0; i < kValues; ++i) {
    if (key == kConfigKeys[i]) return i;
  }
  return std::nullopt;
}

std::string netmailPrefixWarning(const Text& netmailDir) {
  // An empty prefix draws no line here either; the full check has its own warning for it.
  if (netmailDir.empty() || endsInSeparator(netmailDir)) return "";
  return "pelna: the netmail directory of PELNA.CFG, " + visible(netmailDir) +
         ", does not end in '/': the report's name is joined to it as it stands (pelna --check)";
}

int printConfigValue(FileSystem& files, int key, std::ostream& out, std::ostream& err) {
  std::array<ConfigValue, kValues> values;
  if (!readValues(files, values, err)) return kCheckUnreadable;
  // `key` must be from 0 to 6, as it is used unchecked. A line that is present but empty still
  // counts as given and prints an empty line with status 0.
  if (!values[key].given) {
    err << "pelna: PELNA.CFG has no line for " << kConfigKeys[key] << "\n";
    return kCheckUnreadable;
  }
  const SiteConfig config = siteConfigFrom(values);
  // The order must follow kConfigKeys, because one index picks both the name and the value. The
  // pointers refer into `config`, which has to outlive them.
  const Text* taken[kValues] = {&config.netNumber,  &config.nodeNumber, &config.pointNumber,  &config.userName,
                                &config.netmailDir, &config.inboundDir, &config.unpackCommand};
  // Goes out without quotes or names for control bytes, so a script gets the value itself.
  out << *taken[key] << "\n";
  return 0;
}

int checkConfig(FileSystem& files, std::ostream& out, std::ostream& err) {
  std::array<ConfigValue, kValues> values;
  if (!readValues(files, values, err)) return kCheckUnreadable;
  const SiteConfig config = siteConfigFrom(values);
  const Text* taken[kValues] = {&config.netNumber,  &config.nodeNumber, &config.pointNumber,  &config.userName,
                                &config.netmailDir, &config.inboundDir, &config.unpackCommand};
  std::optional<std::uint64_t> mark;
  // The mark merely refines the wording of the output, so failing to find it does not stop the
  // check.
  try {
    mark = endMarkBeforeMore(files);
  } catch (const Failure&) {
  }
  int given = 0;
  out << "PELNA.CFG, as pelna takes it:\n";
  for (int i = 0; i < kValues; ++i) {
    std::string name = kConfigKeys[i];
    // Pads to a common width; the longest name, "netmail", has seven letters and keeps one space.
    name.resize(8, ' ');
    out << "  " << name;
    if (values[i].given) {
      ++given;
      // A value that ran to the end of the text is shown as ended by Ctrl-Z when a mark with bytes
      // after it was found.
      out << "line " << values[i].lineNumber << ": " << visible(*taken[i]) << " "
          << (values[i].end == ConfigLineEnd::endOfText && mark ? "Ctrl-Z (byte 26)" : endName(values[i].end)) << "\n";
    } else {
      out << "no line: \"\"\n";
    }
  }

  Warnings warn{out};
  if (given < kValues) {
    std::string why;
    if (mark) why = "; a byte 26 (Ctrl-Z) at byte " + std::to_string(*mark) + " ends the text, and pelna reads nothing after it";
    warn("PELNA.CFG gives " + std::to_string(given) + " of the 7 values: the missing ones are empty, and a line " +
         "left out moves every later value up one" + why);
  }
  checkNumber(warn, "net", config.netNumber);
  checkNumber(warn, "node", config.nodeNumber);
  checkNumber(warn, "point", config.pointNumber);
  const Text& user = config.userName;
  // Emptiness is ruled out first because front() and back() below need a character. For the
  // others, blanks on both sides are reported as "ends", otherwise as "start" or "end".
  if (user.empty()) {
    warn("user: empty: no message counts as one for you");
  } else if (user.front() == ' ' || user.back() == ' ' || user.front() == '\t' || user.back() == '\t') {
    warn("user: " + visible(user) + " has blanks at its " +
         (user.front() == ' ' || user.front() == '\t' ? (user.back() == ' ' || user.back() == '\t' ? "ends" : "start")
                                                      : "end") +
         ": names are compared byte for byte, so no message counts as one for you");
  }
  // Measures the raw value, index 3 being "user" in kConfigKeys, because the configuration's copy
  // is already cut to the limit and would not show that anything was lost.
  if (values[3].text.size() > kUserNameLimit) {
    warn("user: longer than 36 characters: pelna takes the first 36, " + visible(user));
  }
  checkDirectory(files, warn, "netmail", config.netmailDir, "netmail", "the report", "6.msg");
  checkDirectory(files, warn, "inbound", config.inboundDir, "inbound", "the bundles", "*.*");
  checkUnpack(files, warn, config.unpackCommand);
  checkScratch(files, warn);
  if (warn.count == 0) out << "no mistakes found\n";
  return warn.count == 0 ? kCheckClean : kCheckWarned;
}

}  // namespace pelna
