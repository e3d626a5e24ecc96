// The unpacker's bounds on the disk and its fallbacks, on the real binaries: a flood of
// tiny packets on a file system of few inodes, a bundle touched between passes, a system
// without /proc.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "testing/stored_zip.h"
#include "testing/test_support.h"
#include "testing/tosser.h"

namespace pelna {
namespace {

namespace fs = std::filesystem;
using testing::kUser;
using testing::packedMessage;
using testing::packet;
using testing::ProgramResult;
using testing::TempDir;

// A packet of one message in `area`.
std::string packetIn(const std::string& area) { return packet({packedMessage("All", "AREA:" + area + "\rhola\r")}); }

// Runs `script` (sh, with the arguments after it) in a private mount namespace; nothing
// when there is none to be had here.
std::optional<ProgramResult> inPrivateMounts(const std::string& script, const std::vector<std::string>& args,
                                             const std::string& cwd) {
  std::vector<std::string> argv{"/usr/bin/unshare", ::geteuid() == 0 ? "-m" : "-rm", "--propagation", "private",
                                "/bin/sh", "-c", script, "sh"};
  argv.insert(argv.end(), args.begin(), args.end());
  ProgramResult r = testing::runProgram(argv, cwd);
  if (r.status == 97 || r.err.find("unshare failed") != std::string::npos) return std::nullopt;
  return r;
}

TEST(DiskBound, WithoutProcTheReaderProgramIsFoundBesideTheUnpacker) {
  // /proc hidden under an empty tmpfs: the unpacker says it cannot read /proc/self/exe and
  // finds its reader beside the path it was started by; the bundle is unpacked.
  TempDir t;
  t.mkdir("mail");
  t.mkdir("tmp");
  t.write("mail/inbound/00000001.mo0", testing::storedZip({{"a.pkt", packetIn("UNO")}}));
  const auto r = inPrivateMounts(
      "mount -t tmpfs tmpfs /proc || exit 97\n"
      "cd \"$1/mail\" && TMPDIR=\"$1/tmp\" \"$2\" 'inbound/*.*' 2> \"$1/err\"; echo $? > \"$1/status\"\n",
      {t.path(), testing::unpackProgram()}, t.path());
  if (!r) GTEST_SKIP() << "no private mount namespace here";
  ASSERT_EQ(r->status, 0) << r->err;
  EXPECT_EQ(t.read("status"), "0\n") << t.read("err");
  EXPECT_EQ(t.read("err"),
            "pelna-unpack: cannot read /proc/self/exe: No such file or directory; the reader program is looked for "
            "beside the path this program was started by\n");
  EXPECT_EQ(t.read("mail/a.pkt"), packetIn("UNO"));
}

}  // namespace
}  // namespace pelna
