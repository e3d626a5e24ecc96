#pragma once
// Helpers and custom assertions shared by the tests.

#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <vector>

#include "dos/failure.h"
#include "dos/version.h"

/// Expects `statement` to raise a failure with failure number `number`; no exception,
/// another number or another exception is one non-fatal failure of the test.
#define EXPECT_FAILURE(statement, number)                                                           \
  do {                                                                                              \
    bool raisedOne_ = false;                                                                        \
    try {                                                                                           \
      statement;                                                                                    \
    } catch (const ::pelna::Failure& raised_) {                                                     \
      raisedOne_ = true;                                                                            \
      EXPECT_EQ(raised_.failureNumber, (number)) << #statement << ": " << raised_.where;            \
    } catch (const std::exception& other_) {                                                        \
      raisedOne_ = true;                                                                            \
      ADD_FAILURE() << "expected failure " << (number) << " from " #statement                       \
                    << ", not another exception: " << other_.what();                                \
    } catch (...) {                                                                                 \
      raisedOne_ = true;                                                                            \
      ADD_FAILURE() << "expected failure " << (number) << " from " #statement                       \
                    << ", not an exception of another kind";                                        \
    }                                                                                               \
    if (!raisedOne_) ADD_FAILURE() << "expected failure " << (number) << " from " #statement;       \
  } while (0)

namespace pelna::testing {

/// A packet and message listing as MS-DOS's DIR writes it: a volume line, a serial number,
/// the directory line, "." and "..", files, a directory named like a packet, and totals.
inline const std::string kDosListing =
    "\r\n Volume in drive C is FIDO\r\n Volume Serial Number is 1A2B-3C4D\r\n"
    " Directory of C:\\FIDO\r\n\r\n"
    ".            <DIR>        12-22-26   2:50p\r\n"
    "..           <DIR>        12-22-26   2:50p\r\n"
    "FOO      PKT           512 12-22-26   2:50p\r\n"
    "ABCDEFGH PKT         1,234 12-22-26   2:50p\r\n"
    "BIG      PKT     1,234,567 12-22-26   2:50p\r\n"
    "SUB      PKT        <DIR>  12-22-26   2:50p\r\n"
    "LOW      pkt           100 12-22-26   2:50p\r\n"
    "1        MSG           100 12-22-26   2:50p\r\n"
    "        6 file(s)      1,235,413 bytes\r\n"
    "                   123,456,789 bytes free\r\n";

/// The seven values of a test's PELNA.CFG, each as most tests want it.
struct TestConfig {
  std::string net = "5020", node = "100", point = "0", user = "Jane Doe";
  std::string netmail = "netmail/", inbound = "inbound/", unpack = "true";
};
/// The text of PELNA.CFG for `c`: its seven lines, each ended by CR LF.
std::string configText(const TestConfig& c = {});

/// The banner line as the screen shows it.
inline const std::string kBanner =
    "PELNA2 (V " + std::string(kVersion) + ") --- Por: Equipo de PELNA (Linux) 2026.\n";
/// The report's sender field as far as its text goes: "PELNA (V version) --- " and the
/// credit's first 15 characters.
inline const std::string kReportSender = "PELNA (V " + std::string(kVersion) + ") --- Equipo de PELNA";

/// A stored report with its date field masked by position: each of the 19 characters from
/// offset 144 a 9 where a digit stands, an A or an a where a capital or a small letter
/// does, the blanks and colons kept, so that a whole report compares against a literal.
std::string maskedReportDate(std::string report);

/// A byte string from a list of bytes, NUL included.
std::string bytes(std::initializer_list<int> values);

/// One packed message as FTS-0001 lays it out: type 2, six words, the date, three names
/// ended by NUL, and the text ended by NUL.
std::string packedMessage(const std::string& to, const std::string& text,
                          const std::string& from = "Sender", const std::string& subject = "Re");
/// A packet: a 58-byte header, the messages, and the end mark 0, 0.
std::string packet(const std::vector<std::string>& messages);

/// A fresh directory under the system's temporary directory, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  /// The directory's path.
  const std::string& path() const { return path_; }
  /// The path of `name` inside it.
  std::string at(const std::string& name) const { return path_ + "/" + name; }
  /// Writes `bytes` into `name` (directories on the way are made).
  void write(const std::string& name, const std::string& bytes) const;
  /// The bytes of `name`.
  std::string read(const std::string& name) const;
  /// True when `name` exists.
  bool exists(const std::string& name) const;
  /// Makes the directory `name`.
  void mkdir(const std::string& name) const;
  /// The entries of directory `name`, sorted.
  std::vector<std::string> list(const std::string& name = ".") const;

 private:
  std::string path_;
};

/// The names without the scratch files that ThreadSanitizer's runtime keeps in TMPDIR
/// (tsan.rodata.PID), which an instrumented program killed outright leaves behind.
std::vector<std::string> withoutSanitizerFiles(std::vector<std::string> names);

/// Makes `path` the current directory for as long as it lives.
class CurrentDirectory {
 public:
  explicit CurrentDirectory(const std::string& path);
  ~CurrentDirectory();
  CurrentDirectory(const CurrentDirectory&) = delete;
  CurrentDirectory& operator=(const CurrentDirectory&) = delete;

 private:
  std::string previous_;
};

/// What a program left behind.
struct ProgramResult {
  int status = -1;
  std::string out;
  std::string err;
};

/// Runs `argv` in `cwd` with standard input from `input` (empty: /dev/null), the
/// environment plus `env` ("NAME=value"; "NAME=" removes NAME); waits at most 60 s.
ProgramResult runProgram(const std::vector<std::string>& argv, const std::string& cwd,
                         const std::vector<std::string>& env = {}, const std::string& input = "");

/// A program started in the background by startProgram.
struct StartedProgram {
  int pid = -1;
  std::string outPath, errPath;  ///< where its standard output and error go
};

/// Starts `argv` in `cwd` without waiting, with the environment changed as runProgram does,
/// standard input from descriptor `input` (-1: /dev/null) and its output into files beside
/// `outputStem` (outputStem.out, outputStem.err).
StartedProgram startProgram(const std::vector<std::string>& argv, const std::string& cwd,
                            const std::vector<std::string>& env, const std::string& outputStem, int input = -1);
/// Waits for a started program (killing it after `seconds`) and gives what it left behind.
ProgramResult finishProgram(const StartedProgram& program, int seconds = 120);
/// Whether process `pid` is still running: not ended, nor a zombie waiting to be reaped.
bool running(int pid);

/// Whether the programs under test run under a sanitizer, whose runtime needs /proc.
inline constexpr bool kSanitized =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

/// The pelna and pelna-command binaries under test.
std::string pelnaBinary();
std::string pelnaCommandBinary();
/// The pelna-after-mail script as the build made it (the version written in).
std::string afterMailScript();
/// A copy of the build's file `path` (a program, the script, a library) that any user may
/// run, in one directory under TMPDIR beside copies of every program of the build: the
/// build may lie where only its owner may enter (root's home, a mktemp -d directory).
std::string reachableCopy(const std::string& path);

}  // namespace pelna::testing
