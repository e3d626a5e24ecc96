#pragma once
// A crashmail system in a directory of its own, and a pelna mail directory beside it: the
// fixtures of the tests that run pelna next to the FidoNet software a sysop runs.

#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "testing/test_support.h"

namespace pelna::testing {

inline const std::string kCrashmail = "/usr/bin/crashmail";
inline const std::string kCrashwrite = "/usr/bin/crashwrite";
inline const std::string kUser = "Jane Doe";

/// The source tree's root.
std::string repoRoot();
/// The pelna-unpack program under test.
std::string unpackProgram();
/// True when `program` can be run.
bool installed(const std::string& program);

/// Skips the test when `program` is missing.
#define REQUIRE_TOOL(program)                                                                          \
  do {                                                                                                 \
    if (!::pelna::testing::installed(program)) {                                                       \
      GTEST_SKIP() << (program) << " is not installed (scripts/install-deps installs it)";            \
    }                                                                                                  \
  } while (0)

/// One message for crashwrite: echomail of `area`, or netmail when `area` is empty.
struct Mail {
  std::string area;
  std::string to;
};

/// A crashmail system in its own directory: the hub 2:5020/100, which packs for its
/// downlink with `packer` (crashmail's name of a packer set up here: ZIP, ARC, ARJ, LHA or
/// 7Z; "" sends bare packets), or the downlink 2:5020/200 that imports what the hub sends.
class Tosser {
 public:
  Tosser(const std::string& root, bool hub, const std::string& packer, const std::vector<std::string>& areas);

  /// The directory of `area`'s stored messages.
  std::string areaDir(const std::string& area) const;
  const std::string& root() const { return root_; }

  /// Writes each message as its own packet into gen/, as a point's editor would.
  void write(const std::vector<Mail>& mails) const;
  /// Runs crashmail with this system's settings and `args`.
  ProgramResult crashmail(const std::vector<std::string>& args) const;
  /// Tosses what the points wrote and packs it for the downlink; the bundles it made.
  std::vector<std::string> packForDownlink() const;

  /// The regular files of a directory, sorted, with their paths.
  static std::vector<std::string> files(const std::string& dir);
  /// Copies files into a directory under their own names.
  static void copyInto(const std::vector<std::string>& from, const std::string& dir);
  /// Stored messages in a *.msg area and how many of them are to `user`, byte for byte.
  static std::pair<int, int> count(const std::string& dir, const std::string& user);
  /// The bytes of a file.
  static std::string readFile(const std::string& path);

 private:
  std::string root_;
};

/// A mail directory where pelna runs with pelna-unpack and its inbound directory.
struct MailDir {
  explicit MailDir(const TempDir& t, const std::string& user = kUser, const std::string& inbound = "inbound/");
  /// Runs pelna there with its own command interpreter.
  ProgramResult run() const;
  std::string root;
};

/// The counts of one row of a report table.
struct TableRow {
  float received = 0, forUser = 0;
  bool operator==(const TableRow&) const = default;
};
/// Shows a row as "received/forUser" in assertion messages.
inline std::ostream& operator<<(std::ostream& out, const TableRow& row) {
  return out << row.received << "/" << row.forUser;
}

/// The entries of the mail directory `t/mail` that are neither pelna's own files
/// (PELNA.CFG, inbound, netmail, pelna.lck) nor reports: whatever a run left behind.
std::vector<std::string> leftOver(const TempDir& t);

/// The rows of the table in a report file, by area name.
std::map<std::string, TableRow> reportRows(const std::string& report);

/// The bytes of the highest-numbered report in the mail directory's netmail/.
std::string newestReport(const MailDir& mail);

}  // namespace pelna::testing
