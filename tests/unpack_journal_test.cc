// pelna-unpack's journal and counted record, on the real binary and its run: a leftover
// journal's packets, the journal's lines, a record that cannot be written, bundles known
// across a remount, a rename between listing and reading, bundles unchanged since they
// were counted, and set-aside bundles kept for their days.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/stored_zip.h"
#include "testing/test_support.h"
#include "testing/tosser.h"
#include "testing/unpack_runs.h"

#include "platform/platform_posix.h"
#include "unpack/archive_reader.h"
#include "unpack/counted_bundles.h"
#include "unpack/unpacker.h"

namespace pelna {
namespace {

namespace fs = std::filesystem;
using testing::journalLine;
using testing::journalNames;
using testing::keyOf;
using testing::kPacket;
using testing::layOut;
using testing::manyBundles;
using testing::packetOf;
using testing::placed;
using testing::ProgramResult;
using testing::storedZip;
using testing::TempDir;
using testing::threeBundles;
using testing::unpack;

TEST(Unpack, ALeftoverJournalsPacketsAreDeletedWhenTheirBundlesAreStillThere) {
  TempDir t;
  layOut(t);
  t.write("mail/inbound/0000abcd.mo0", storedZip({{"2a93cf00.pkt", kPacket}}));
  const std::string here = keyOf(t.at("mail/inbound/0000abcd.mo0"));
  const std::string gone = "3:1700000000.0:" + std::string(64, 'e');
  for (const char* name : {"2a93cf00.pkt", "p0000001.pkt", "keep.pkt", "UPPER.PKT", "gone.pkt", "old.pkt", "sysop.pkt"}) {
    t.write(std::string("mail/") + name, "old");
  }
  t.write("outside.pkt", "outside");
  fs::create_symlink(t.at("outside.pkt"), t.at("mail/link.pkt"));
  t.mkdir("mail/dir.pkt");
  // A bundle that is still here, one the tosser took, a file that is not the one placed
  // (its identity differs), lines of the old form and no form, names that are no plain
  // packet.
  const std::string journal = journalLine(t, "2a93cf00.pkt", here) + journalLine(t, "p0000001.pkt", here) +
                              journalLine(t, "UPPER.PKT", here) + journalLine(t, "../outside.pkt", here) +
                              journalLine(t, "link.pkt", here) + journalLine(t, "dir.pkt", here) +
                              journalLine(t, "missing.pkt", here) + journalLine(t, "gone.pkt", gone) +
                              "sysop.pkt\t1:3:1700000000.0\t" + here + "\n" + "old.pkt\t1:2:3:4.5\n" + "old.pkt\n" +
                              "pelna.jnl\n\n" + std::string(5000, 'x') + "\n";
  t.write("mail/pelna.jnl", journal);
  const ProgramResult r = unpack(t);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "pelna-unpack: pelna.jnl: line 3: its name is not a packet's the unpacker places; ignored, nothing done for it\n"
            "pelna-unpack: pelna.jnl: line 4: its name is not a packet's the unpacker places; ignored, nothing done for it\n"
            "pelna-unpack: pelna.jnl: line 10: it is not NAME, IDENTITY and KEY; ignored, nothing done for it\n"
            "pelna-unpack: pelna.jnl: line 11: it is not NAME, IDENTITY and KEY; ignored, nothing done for it\n"
            "pelna-unpack: pelna.jnl: line 12: it is not NAME, IDENTITY and KEY; ignored, nothing done for it\n"
            "pelna-unpack: pelna.jnl: line 13: it is not NAME, IDENTITY and KEY; ignored, nothing done for it\n"
            "pelna-unpack: pelna.jnl: line 14: it is too long; ignored, nothing done for it\n"
            "pelna-unpack: a run that ended early left 3 packet(s): 2 removed, their bundles are unpacked again; "
            "1 kept, their bundles are gone\n"
            "pelna-unpack: pelna.jnl named 3 file(s) that are not the packets it placed; left alone\n");
  // The packets of bundles still here are gone and placed again under their own names; the
  // packet of the bundle that is gone stays to be counted; what is not ours stays.
  EXPECT_EQ(placed(t), (std::vector<std::string>{"2a93cf00.pkt", "UPPER.PKT", "dir.pkt", "gone.pkt", "keep.pkt",
                                                 "link.pkt", "old.pkt", "sysop.pkt"}));
  EXPECT_EQ(t.read("mail/2a93cf00.pkt"), kPacket);
  EXPECT_EQ(t.read("mail/gone.pkt"), "old");
  EXPECT_EQ(t.read("mail/sysop.pkt"), "old");
  EXPECT_EQ(t.read("outside.pkt"), "outside");
  EXPECT_EQ(journalNames(t), std::vector<std::string>{"2a93cf00.pkt"});
}

TEST(Unpack, TheJournalNamesEachPlacedPacketByItsOwnFileAndBundle) {
  TempDir t;
  layOut(t);
  t.write("mail/inbound/0000abcd.mo0", storedZip({{"a.pkt", kPacket}, {"b.pkt", packetOf("B")}}));
  const ProgramResult r = unpack(t);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string key = keyOf(t.at("mail/inbound/0000abcd.mo0"));
  EXPECT_EQ(t.read("mail/pelna.jnl"), journalLine(t, "a.pkt", key) + journalLine(t, "b.pkt", key));
}

TEST(Unpack, ARecordThatCannotBeWrittenUnpacksNothingAndLeavesNothing) {
  // pelna kept its last pass's journal, and the record that folds it in cannot be written
  // (a directory stands where its draft goes): the readers, which begin meanwhile, are
  // stopped, and nothing is placed or left behind.
  // Under 64 descriptors, stage files are named past the first few.
  for (const std::vector<std::string>& prefix :
       {std::vector<std::string>{}, std::vector<std::string>{"/usr/bin/prlimit", "--nofile=64:64", "--"}}) {
    SCOPED_TRACE(prefix.empty() ? "descriptors to spare" : "64 descriptors");
    if (!prefix.empty() && !testing::installed(prefix[0])) continue;
    TempDir t;
    layOut(t);
    manyBundles(t, 30);
    t.write("mail/pelna.jd0", "x.pkt\t1:10:5.5\t" + keyOf(t.at("mail/inbound/00000001.mo0")) + "\n");
    t.mkdir("mail/.pelna-unpack-record");
    t.write("mail/.pelna-unpack-record/x", "");
    const ProgramResult r = unpack(t, {}, prefix);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write pelna.cnt: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("; nothing unpacked\n"), std::string::npos) << r.err;
    EXPECT_EQ(placed(t), (std::vector<std::string>{".pelna-unpack-record", "pelna.jd0"}))
        << "no packet, no stage file; the journal stays to be folded in by the next run";
    EXPECT_EQ(t.list("tmp"), std::vector<std::string>{});
  }
}

// Why a test that mounts a file system cannot run here, or "".
std::string cannotMount() {
  if (::geteuid() != 0) return "mounting a loop image needs root";
  if (!fs::exists("/dev/loop-control")) return "no loop devices (/dev/loop-control)";
  if (!testing::installed("/usr/sbin/mkfs.ext4") && !testing::installed("/sbin/mkfs.ext4")) return "no mkfs.ext4";
  if (testing::runProgram({"/usr/bin/unshare", "-m", "/bin/true"}, "/").status != 0) return "no private mount namespace";
  return "";
}

TEST(Unpack, ARemountUnderAnotherDeviceNumberKeepsTheBundlesKnown) {
  if (const std::string why = cannotMount(); !why.empty()) GTEST_SKIP() << why;
  TempDir t;
  threeBundles(t, "bundles");
  // A run that placed its packets and ended before pelna counted them (its journal stays),
  // then the same file system mounted again while its old loop device is taken.
  t.write("remount.sh",
          "set -eu\nT=$1\nU=$2\n"
          "truncate -s 32M \"$T/img\"\nmkfs.ext4 -q -F \"$T/img\"\ntruncate -s 1M \"$T/spare\"\nmkdir \"$T/m\"\n"
          "mount -o loop \"$T/img\" \"$T/m\"\nmkdir -p \"$T/m/mail/inbound\" \"$T/m/tmp\"\n"
          "cp -p \"$T/bundles/\"* \"$T/m/mail/inbound/\"\nstat -c %d \"$T/m/mail\" > \"$T/dev1\"\n"
          "(cd \"$T/m/mail\" && TMPDIR=\"$T/m/tmp\" \"$U\" 'inbound/*.*') 2> \"$T/err1\"\n"
          // A file system just used may stay busy for a moment (the kernel's writeback).
          "off() { i=0; until umount \"$1\" 2>/dev/null; do i=$((i+1)); [ $i -lt 100 ] || umount \"$1\"; sleep 0.05; done; }\n"
          "off \"$T/m\"\n"
          "spare=$(losetup -f --show \"$T/spare\")\n"
          "mount -o loop \"$T/img\" \"$T/m\"\nstat -c %d \"$T/m/mail\" > \"$T/dev2\"\n"
          "(cd \"$T/m/mail\" && TMPDIR=\"$T/m/tmp\" \"$U\" 'inbound/*.*') 2> \"$T/err2\"\n"
          "ls -A \"$T/m/mail\" > \"$T/list\"\noff \"$T/m\"\nlosetup -d \"$spare\"\n");
  const ProgramResult r = testing::runProgram(
      {"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", t.at("remount.sh"), t.path(), testing::unpackProgram()},
      t.path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_NE(t.read("dev1"), t.read("dev2")) << "the file system came back under the same device number";
  EXPECT_EQ(t.read("err1"), "");
  EXPECT_EQ(t.read("err2"), "pelna-unpack: a run that ended early left 3 packet(s): 3 removed, their bundles are unpacked "
                            "again; 0 kept, their bundles are gone\n");
  EXPECT_EQ(t.read("list"), "inbound\np1.pkt\np2.pkt\np3.pkt\npelna.jnl\npelna.lck\n");
}

TEST(Unpack, ABundleRenamedOverBetweenListingAndReadingIsKnownByWhatWasRead) {
  TempDir t;
  layOut(t);
  t.write("mail/inbound/00000001.mo0", storedZip({{"a.pkt", packetOf("A")}}));
  t.write("src/other.mo0", storedZip({{"b.pkt", packetOf("B")}}));
  unpack::RunSettings settings;
  settings.tmpdir = t.at("tmp");
  settings.directory = t.at("mail");
  settings.readHere = unpack::readArchive;
  settings.afterListing = [&] { fs::rename(t.at("src/other.mo0"), t.at("mail/inbound/00000001.mo0")); };
  std::string err;
  {
    const testing::CurrentDirectory here(t.at("mail"));
    EXPECT_EQ(unpack::unpackRun({"inbound/*.*"}, settings, [&](const std::string& line) { err += line; }), 0);
  }
  EXPECT_EQ(err, "");
  EXPECT_EQ(placed(t), std::vector<std::string>{"b.pkt"});
  EXPECT_EQ(t.read("mail/pelna.jnl"), journalLine(t, "b.pkt", keyOf(t.at("mail/inbound/00000001.mo0"))));
  // The next run knows the bundle that was read: its packet is placed again, not twice.
  const ProgramResult r = unpack(t);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(placed(t), std::vector<std::string>{"b.pkt"});
}

// As root, a file whose mode forbids reading is read all the same: the runs that must meet
// one go as nobody, in a temporary directory handed to nobody (none when that fails).
std::vector<std::string> asOneWhoReadsByMode(const TempDir& t) {
  if (::geteuid() != 0) return {};
  if (testing::runProgram({"/bin/chown", "-R", "65534:65534", t.path()}, t.path()).status != 0) return {"(none)"};
  return {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
}

TEST(Unpack, ABundleUnchangedSinceItWasCountedIsNotReadAgainNorItsRecordWritten) {
  TempDir t;
  layOut(t);
  threeBundles(t, "mail/inbound");
  const std::vector<std::string> prefix = asOneWhoReadsByMode(t);
  if (prefix == std::vector<std::string>{"(none)"}) GTEST_SKIP() << "the test directory cannot be handed to nobody";
  ASSERT_EQ(unpack(t, {}, prefix).status, 0);
  // pelna counted the packets: its journal kept as counted, the packets gone.
  for (const std::string& name : placed(t)) fs::remove(t.at("mail/" + name));
  fs::rename(t.at("mail/pelna.jnl"), t.at("mail/pelna.jd0"));
  const std::string counted = "pelna-unpack: 3 bundles counted by earlier passes, not unpacked again\n";
  const ProgramResult second = unpack(t, {}, prefix);
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.err, counted);
  struct stat before {};
  ASSERT_EQ(::stat(t.at("mail/pelna.cnt").c_str(), &before), 0);
  // The bundle may not be read now, and is still the file that was: known without reading.
  ASSERT_EQ(::chmod(t.at("mail/inbound/00000002.mo0").c_str(), 0), 0);
  const ProgramResult third = unpack(t, {}, prefix);
  EXPECT_EQ(third.status, 0) << third.err;
  EXPECT_EQ(third.err, counted);
  EXPECT_EQ(placed(t), std::vector<std::string>{});
  struct stat after {};
  ASSERT_EQ(::stat(t.at("mail/pelna.cnt").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the record was written again";
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_size, before.st_size);
  // Touched, it is another file as far as the record knows: read, and refused as unreadable.
  ASSERT_EQ(::utimensat(AT_FDCWD, t.at("mail/inbound/00000002.mo0").c_str(), nullptr, 0), 0);
  const ProgramResult fourth = unpack(t, {}, prefix);
  EXPECT_EQ(fourth.status, 1);
  EXPECT_NE(fourth.err.find("inbound/00000002.mo0: not unpacked: it cannot be read: Permission denied"), std::string::npos)
      << fourth.err;
  EXPECT_NE(fourth.err.find("pelna-unpack: 2 bundles counted by earlier passes"), std::string::npos) << fourth.err;
}

TEST(Unpack, ASetAsideBundleKeepsItsKeyForTheDaysItIsToldTo) {
  const struct {
    const char* name;
    std::int64_t daysLater;
    std::uint64_t keepDays;
    bool kept;
  } rows[] = {
      {"the next day", 1, 30, true},
      {"29 days later", 29, 30, true},
      {"31 days later", 31, 30, false},
      {"31 days later, kept 60", 31, 60, true},
      {"the same day, kept 0 days", 0, 0, true},
      {"a day later, kept 0 days", 1, 0, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir t;
    layOut(t);
    t.write("mail/inbound/00000001.mo0", storedZip({{"a.pkt", packetOf("A")}}));
    t.write("mail/inbound/00000002.mo0", storedZip({{"b.pkt", packetOf("B")}}));
    const std::string aside = keyOf(t.at("mail/inbound/00000001.mo0"));
    const std::string stays = keyOf(t.at("mail/inbound/00000002.mo0"));
    t.write("mail/pelna.cnt", aside + "\n" + stays + "\n");
    // The tosser sets the first aside now: its change time is the clock's.
    fs::rename(t.at("mail/inbound/00000001.mo0"), t.at("mail/inbound/00000001.mo0.bad"));
    struct stat st {};
    ASSERT_EQ(::stat(t.at("mail/inbound/00000001.mo0.bad").c_str(), &st), 0);
    unpack::RunSettings settings;
    settings.tmpdir = t.at("tmp");
    settings.directory = t.at("mail");
    settings.readHere = unpack::readArchive;
    settings.keepDays = row.keepDays;
    settings.now = [&] { return static_cast<std::int64_t>(st.st_ctim.tv_sec) + row.daysLater * 86400; };
    std::string err;
    {
      const testing::CurrentDirectory here(t.at("mail"));
      EXPECT_EQ(unpack::unpackRun({"inbound/*.*"}, settings, [&](const std::string& line) { err += line; }), 0);
    }
    EXPECT_EQ(err, "pelna-unpack: inbound/00000002.mo0: counted by an earlier pass, not unpacked again\n");
    PosixFileSystem files;
    const testing::CurrentDirectory here(t.at("mail"));
    unpack::CountedBundles record(files);
    record.load();
    EXPECT_EQ(record.has(aside), row.kept);
    EXPECT_TRUE(record.has(stays));
  }
}

}  // namespace
}  // namespace pelna
