// The unpacker's bounds on the disk and its fallbacks, on the real binaries: a flood of
// tiny packets on a file system of few inodes, a bundle touched between passes, a system
// without /proc.

#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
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
  if (testing::kSanitized) GTEST_SKIP() << "a sanitizer's runtime needs /proc";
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

// A ZIP of `count` packets of one message each in `area`, named from `first` on.
std::string zipOfPackets(int count, const std::string& area, int first = 0, std::size_t pad = 0) {
  std::vector<testing::ZipEntry> entries;
  for (int i = first; i < first + count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%08x.pkt", i);
    entries.push_back({name, packetIn(area) + std::string(pad, 'x')});
  }
  return testing::storedZip(entries);
}

// The lines of `text` that hold `part`.
int linesWith(const std::string& text, const std::string& part) {
  std::istringstream in(text);
  int n = 0;
  for (std::string line; std::getline(in, line);) n += line.find(part) != std::string::npos ? 1 : 0;
  return n;
}

TEST(DiskBound, AFloodOfTinyPacketsLeavesInodesAndIsCountedOnceOverPasses) {
  // The mail directory on a tmpfs of 2,000 inodes, and one ZIP of 5,000 packets of 136
  // bytes. The unpacker alone places no more than one pass counts (and no more than half
  // the free inodes), leaving room for binkd and the tosser; then passes of pelna, with the
  // bundle touched before each (a new time, the same bytes), drain it: every packet is
  // counted once, and the last pass leaves it alone as counted.
  TempDir t;
  const testing::MailDir mail(t);
  t.write("mail/inbound/00001388.mo0", zipOfPackets(5000, "FLOOD"));
  t.mkdir("saved");
  t.mkdir("out");
  t.mkdir("out/netmail");
  const std::string script =
      "cp -a \"$1/.\" \"$2\" && mount -t tmpfs -o size=64m,nr_inodes=2000 tmpfs \"$1\" || exit 97\n"
      "cp -a \"$2/.\" \"$1\" && cd \"$1\" || exit 96\n"
      "\"$4\" 'inbound/*.*' 2>\"$3/err0\"; echo $? >\"$3/status0\"\n"
      "ls | grep -c '\\.pkt$' >\"$3/placed0\"; stat -f -c %d . >\"$3/free0\"\n"
      "for n in 1 2 3 4 5 6 7 8; do\n"
      "  touch -d \"@$((1700000000 + n))\" inbound/00001388.mo0\n"
      "  COMSPEC= \"$5\" >\"$3/out$n\" 2>\"$3/err$n\"; echo $? >\"$3/status$n\"; stat -f -c %d . >\"$3/free$n\"\n"
      "done\n"
      "cp -a netmail/. \"$3/netmail\" && ls -A >\"$3/left\"\n";
  const auto r = inPrivateMounts(script, {mail.root, t.at("saved"), t.at("out"), testing::unpackProgram(),
                                          testing::pelnaBinary()},
                                 t.path());
  if (!r) GTEST_SKIP() << "no private mount namespace here";
  ASSERT_EQ(r->status, 0) << r->err;
  const std::string err0 = t.read("out/err0");
  EXPECT_EQ(t.read("out/status0"), "1\n") << err0;
  EXPECT_EQ(linesWith(err0, "00001388.mo0: unpacked in part, its packets 1 to "), 1) << err0;
  EXPECT_EQ(linesWith(err0, "the rest wait for the next pass"), 1) << err0;
  const int placed0 = std::stoi(t.read("out/placed0"));
  EXPECT_GT(placed0, 500);
  EXPECT_LE(placed0, 1000);
  EXPECT_GE(std::stoi(t.read("out/free0")), 900) << "inodes left for binkd and the tosser";
  for (int n = 1; n <= 8; ++n) {
    SCOPED_TRACE("pass " + std::to_string(n));
    EXPECT_GE(std::stoi(t.read("out/free" + std::to_string(n))), 900);
    EXPECT_EQ(t.read("out/err" + std::to_string(n)).find("No space left"), std::string::npos)
        << t.read("out/err" + std::to_string(n));
  }
  EXPECT_EQ(t.read("out/status8"), "0\n") << t.read("out/err8");
  EXPECT_EQ(t.read("out/err8"), "pelna-unpack: inbound/00001388.mo0: counted by an earlier pass, not unpacked again\n");
  float counted = 0;
  int reports = 0;
  for (const auto& e : fs::directory_iterator(t.at("out/netmail"))) {
    const auto rows = testing::reportRows(testing::Tosser::readFile(e.path().string()));
    if (rows.count("FLOOD")) counted += rows.at("FLOOD").received;
    ++reports;
  }
  EXPECT_EQ(counted, 5000) << "every packet counted once, over " << reports << " reports";
  const std::string left = t.read("out/left");
  EXPECT_EQ(left.find(".pkt"), std::string::npos) << left;
  EXPECT_NE(left.find("pelna.cnt\n"), std::string::npos) << left;
}

TEST(DiskBound, EachPacketChargesWholeBlocksToTheBound) {
  // Under a bound of 1 MiB, two bundles each of tiny packets filling 80 % of it in whole
  // blocks: their bytes would fit many times over, their blocks do not; the second waits.
  TempDir t;
  t.mkdir("mail");
  t.mkdir("tmp");
  struct statvfs vfs {};
  ASSERT_EQ(::statvfs(t.path().c_str(), &vfs), 0);
  const std::uint64_t block = std::clamp<std::uint64_t>(vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize, 512, 64 << 10);
  const int each = static_cast<int>((1 << 20) / block * 4 / 5);
  t.write("mail/inbound/00000001.mo0", zipOfPackets(each, "UNO"));
  t.write("mail/inbound/00000002.mo0", zipOfPackets(each, "DOS", each));
  const ProgramResult r = testing::runProgram({testing::unpackProgram(), "inbound/*.*"}, t.at("mail"),
                                              {"PELNA_UNPACK_LIMIT_MB=1", "TMPDIR=" + t.at("tmp")});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "pelna-unpack: inbound/00000002.mo0: not unpacked: it would extract more than the 1 MiB one run "
                   "may extract (PELNA_UNPACK_LIMIT_MB)\n");
  int packets = 0;
  for (const std::string& n : t.list("mail")) packets += n.ends_with(".pkt") ? 1 : 0;
  EXPECT_EQ(packets, each);
  EXPECT_EQ(t.read("mail/00000000.pkt"), packetIn("UNO"));
}

TEST(DiskBound, ABundleThatMetAFullDiskWhileOthersReadAheadIsTriedAgainAlone) {
  // The mail directory on an 8 MiB tmpfs under the default bound, and twelve bundles of
  // one 1 MiB packet: read ahead on several threads, they fill the disk together; tried
  // again alone, several are placed and only those that find it full alone are refused,
  // each for the full disk.
  TempDir t;
  t.mkdir("mail");
  t.mkdir("bundles");
  t.mkdir("tmp");
  for (int b = 0; b < 12; ++b) {
    char bundle[32];
    std::snprintf(bundle, sizeof bundle, "bundles/%08x.su0", 0x100 + b);
    t.write(bundle, zipOfPackets(1, "UNO", b, 1 << 20));
  }
  const auto r = inPrivateMounts(
      "mount -t tmpfs -o size=8m tmpfs \"$1/mail\" || exit 97\n"
      "cd \"$1/mail\" && TMPDIR=\"$1/tmp\" \"$2\" \"$1/bundles/*.su0\" 2> \"$1/err\"\n"
      "echo $? > \"$1/status\"; ls > \"$1/list\"\n",
      {t.path(), testing::unpackProgram()}, t.path());
  if (!r) GTEST_SKIP() << "no private mount namespace here";
  ASSERT_EQ(r->status, 0) << r->err;
  const std::string err = t.read("err");
  EXPECT_EQ(t.read("status"), "1\n") << err;
  std::istringstream list(t.read("list"));
  std::vector<std::string> placed;
  for (std::string name; std::getline(list, name);) {
    if (name.ends_with(".pkt")) placed.push_back(name);
  }
  ASSERT_GE(placed.size(), 5u) << err;
  ASSERT_LT(placed.size(), 12u) << err;
  for (std::size_t b = 0; b < 12; ++b) {
    char name[32], bundle[32];
    std::snprintf(name, sizeof name, "%08zx.pkt", b);
    std::snprintf(bundle, sizeof bundle, "%08zx.su0", 0x100 + b);
    SCOPED_TRACE(bundle);
    // Which bundles find room depends on the threads' order (one tried again alone may
    // find the room taken by those placed meanwhile); each is placed or refused once.
    const bool wasPlaced = std::find(placed.begin(), placed.end(), name) != placed.end();
    EXPECT_EQ(linesWith(err, std::string(bundle) + ": not unpacked: cannot write its packets into "), wasPlaced ? 0 : 1)
        << err;
  }
  EXPECT_EQ(linesWith(err, "No space left on device"), static_cast<int>(12 - placed.size())) << err;
}

TEST(DiskBound, ThePacketsAlreadyThereCountButNotThoseTheJournalTakesBack) {
  // 995 packets lie in the mail directory: a bundle of ten has five placed, the rest wait.
  // Then a run that ended before pelna counted left its journal of the 1,000 packets of a
  // bundle still in the inbound: the next run takes them back and places them again, all
  // 1,000 of them, though it found the directory holding as many.
  {
    TempDir t;
    t.mkdir("tmp");
    t.write("mail/inbound/00000001.mo0", zipOfPackets(10, "UNO", 5000));
    for (int i = 0; i < 995; ++i) t.write("mail/x" + std::to_string(i) + ".pkt", "");
    const ProgramResult r =
        testing::runProgram({testing::unpackProgram(), "inbound/*.*"}, t.at("mail"), {"TMPDIR=" + t.at("tmp")});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "pelna-unpack: inbound/00000001.mo0: unpacked in part, its packets 1 to 5: it would place more "
                     "than the 1000 packets one pass counts (with the 995 in " +
                         t.at("mail") + "); the rest wait for the next pass\n");
    int packets = 0;
    for (const std::string& n : t.list("mail")) packets += n.ends_with(".pkt") ? 1 : 0;
    EXPECT_EQ(packets, 1000);
  }
  TempDir t;
  t.mkdir("tmp");
  t.write("mail/inbound/00000001.mo0", zipOfPackets(1000, "UNO"));
  for (const char* run : {"first", "second"}) {
    SCOPED_TRACE(run);
    const ProgramResult r =
        testing::runProgram({testing::unpackProgram(), "inbound/*.*"}, t.at("mail"), {"TMPDIR=" + t.at("tmp")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, std::string(run) == "first" ? ""
                                                 : "pelna-unpack: a run that ended early left 1000 packet(s): 1000 "
                                                   "removed, their bundles are unpacked again; 0 kept, their bundles "
                                                   "are gone\n");
    int packets = 0;
    for (const std::string& n : t.list("mail")) packets += n.ends_with(".pkt") ? 1 : 0;
    EXPECT_EQ(packets, 1000);
  }
}

}  // namespace
}  // namespace pelna
