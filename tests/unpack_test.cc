// pelna-unpack on its own, in temporary mail directories: its command line and settings,
// the patterns in their order, the placing rules (names taken, stage files under a low
// descriptor limit, a relative TMPDIR), and threads against one bundle after the other.
// The bound, the journal, the hostile bundles, the readers and the lock have files of their
// own beside this one.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/stored_zip.h"
#include "testing/test_support.h"
#include "testing/tosser.h"
#include "testing/unpack_runs.h"

namespace pelna {
namespace {

namespace fs = std::filesystem;
using testing::journalLine;
using testing::journalNames;
using testing::keyOf;
using testing::kPacket;
using testing::kUser;
using testing::layOut;
using testing::manyBundles;
using testing::packedMessage;
using testing::packet;
using testing::packetOf;
using testing::placed;
using testing::placedBytes;
using testing::ProgramResult;
using testing::storedZip;
using testing::TempDir;
using testing::unpack;
using testing::ZipEntry;

// Each row is one run in a fresh mail directory. Status 2 stands for a refused command line or
// setting, status 1 for a missing inbound directory, and status 0 for a run that went through. A
// pattern list with one missing directory in the middle still ends with 1 and names that
// directory.
TEST(Unpack, CommandLineAndLimit) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    int status;
    // Both texts are looked for as parts of the output, so a row needs to give only the stable
    // piece of a message, such as the setting's name, and not its whole wording.
    std::string out, err;
  } rows[] = {
      {"help", {"--help"}, {}, 0, "usage: pelna-unpack [--recount] PATTERN...", ""},
      {"version", {"--version"}, {}, 0, "pelna-unpack " + std::string(kVersion) + "\n", ""},
      {"no pattern", {}, {}, 2, "", "no inbound pattern"},
      {"unknown option", {"-x"}, {}, 2, "", "unknown option -x"},
      {"limit not a number", {"inbound/*.*"}, {"PELNA_UNPACK_LIMIT_MB=abc"}, 2, "", "PELNA_UNPACK_LIMIT_MB must be"},
      {"limit negative", {"inbound/*.*"}, {"PELNA_UNPACK_LIMIT_MB=-1"}, 2, "", "PELNA_UNPACK_LIMIT_MB must be"},
      {"limit too large", {"inbound/*.*"}, {"PELNA_UNPACK_LIMIT_MB=99999999999999999999"}, 2, "",
       "PELNA_UNPACK_LIMIT_MB must be"},
      {"empty limit is the default", {"inbound/*.*"}, {"PELNA_UNPACK_LIMIT_MB="}, 0, "", ""},
      {"memory not a number", {"inbound/*.*"}, {"PELNA_UNPACK_MEMORY_MB=lots"}, 2, "", "PELNA_UNPACK_MEMORY_MB must be"},
      {"memory too small for a reader", {"inbound/*.*"}, {"PELNA_UNPACK_MEMORY_MB=8"}, 2, "", "PELNA_UNPACK_MEMORY_MB must be"},
      {"no CPU time", {"inbound/*.*"}, {"PELNA_UNPACK_CPU_SECONDS=0"}, 2, "", "PELNA_UNPACK_CPU_SECONDS must be"},
      {"the least memory and CPU time", {"inbound/*.*"}, {"PELNA_UNPACK_MEMORY_MB=16", "PELNA_UNPACK_CPU_SECONDS=1"}, 0, "", ""},
      {"recount not 1 or 0", {"inbound/*.*"}, {"PELNA_UNPACK_RECOUNT=yes"}, 2, "", "PELNA_UNPACK_RECOUNT must be 1 or 0"},
      {"lock wait not a number", {"inbound/*.*"}, {"PELNA_LOCK_WAIT=1m"}, 2, "", "PELNA_LOCK_WAIT must be a whole number"},
      {"recount", {"--recount", "inbound/*.*"}, {}, 0, "", ""},
      {"missing inbound directory", {"nowhere/*.*"}, {}, 1, "",
       "pelna-unpack: nowhere/*.*: the inbound directory nowhere does not exist\n"},
      {"several patterns, one missing", {"inbound/*.pkt", "gone/*.*", "inbound/*.MO0"}, {}, 1, "",
       "gone/*.*: the inbound directory gone does not exist"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir t;
    layOut(t);
    t.write("mail/inbound/2a93cf00.pkt", kPacket);
    std::vector<std::string> argv{testing::unpackProgram()};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    const ProgramResult r = testing::runProgram(argv, t.at("mail"), row.env);
    EXPECT_EQ(r.status, row.status) << r.err;
    EXPECT_NE(r.out.find(row.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
    // An empty expected text is found in any output, so the search above would let stray messages
    // pass. Rows that expect silence need this exact comparison.
    if (row.err.empty()) {
      EXPECT_EQ(r.err, "");
    }
    // Arguments and settings have to be checked before the first packet is placed: a run that ends
    // with 2 leaves the mail directory as it was.
    if (row.status == 2) {
      EXPECT_EQ(placed(t), std::vector<std::string>{});
    }
  }
}

// The patterns are not merged, and a file named by two of them is placed twice. Here b.pkt and
// a.pkt take their own names, and the third pattern reads b.pkt again, finds that name taken and
// gets p0000001.pkt, which must therefore hold B.
TEST(Unpack, SeveralPatternsAreReadInTheirOrder) {
  TempDir t;
  layOut(t);
  t.write("mail/inbound/a.pkt", packetOf("A"));
  t.write("mail/inbound/b.pkt", packetOf("B"));
  const ProgramResult r = testing::runProgram(
      {testing::unpackProgram(), "inbound/b.pkt", "inbound/a.pkt", "inbound/b.pkt"}, t.at("mail"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(placed(t), (std::vector<std::string>{"a.pkt", "b.pkt", "p0000001.pkt"}));
  EXPECT_EQ(t.read("mail/p0000001.pkt"), packetOf("B"));
}

TEST(Unpack, EveryStageFileIsPlacedWithItsIdentityWhetherNamedOrNot) {
  // Stage files are unnamed while the run may hold their descriptors, named past that: a
  // bundle of 40 packets under a limit of 64 descriptors takes both kinds, whether the
  // unpacker writes them (small packets) or their reader does (large ones).
  const struct {
    const char* name;
    std::vector<std::string> prefix;
    // The length of the filler in each message. With 600000, the forty packets come to about 24
    // MB.
    std::size_t bytes;
  } rows[] = {{"descriptors to spare", {}, 10},
              {"64 descriptors", {"/usr/bin/prlimit", "--nofile=64:64", "--"}, 10},
              {"descriptors to spare, large packets", {}, 600000},
              {"64 descriptors, large packets", {"/usr/bin/prlimit", "--nofile=64:64", "--"}, 600000}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Only the rows that need prlimit are passed over where it is not installed; the others still
    // run. The pair 64:64 sets the soft and the hard limit alike, so the unpacker cannot raise its
    // own soft limit past 64.
    if (!row.prefix.empty() && !testing::installed(row.prefix[0])) continue;
    TempDir t;
    layOut(t);
    std::vector<ZipEntry> entries;
    std::vector<std::string> names;
    // The area name carries the packet's number, so no two packets are equal and a stage file
    // placed under another packet's name shows up in the comparison below.
    const auto contentOf = [&](int i) {
      return packet({packedMessage(kUser, "AREA:P" + std::to_string(i) + "\r" + std::string(row.bytes, 'x') + "\r")});
    };
    for (int i = 0; i < 40; ++i) {
      char name[32];
      // Eight hex digits that count upwards, for example 2a93000a.pkt for i = 10, so the names are
      // made in sorted order and can be compared with the directory's listing as they stand.
      std::snprintf(name, sizeof name, "%08x.pkt", 0x2a930000 + i);
      entries.push_back({name, contentOf(i)});
      names.push_back(name);
    }
    t.write("mail/inbound/0000abcd.mo0", storedZip(entries));
    const ProgramResult r = unpack(t, {}, row.prefix);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(placed(t), names);
    const std::string key = keyOf(t.at("mail/inbound/0000abcd.mo0"));
    std::string journal;
    for (int i = 0; i < 40; ++i) {
      // Compared as a plain truth value, so that a mismatch reports the packet's name and not two
      // texts of up to 600000 bytes.
      EXPECT_TRUE(t.read("mail/" + names[static_cast<std::size_t>(i)]) == contentOf(i)) << names[static_cast<std::size_t>(i)];
      journal += journalLine(t, names[static_cast<std::size_t>(i)], key);
    }
    // The whole journal is compared, which also fixes the order of its lines, that of the entries
    // in the bundle, and rules out a missing or doubled line. All forty carry the key of the one
    // bundle.
    EXPECT_EQ(t.read("mail/pelna.jnl"), journal);
    EXPECT_EQ(t.list("tmp"), std::vector<std::string>{});
  }
}

TEST(Unpack, ManyBundlesUnderALowDescriptorLimitAreAllPlaced) {
  // The readers' channels, their bundles and the stage files share the limit: none of them
  // may take the descriptors the others need.
  if (!testing::installed("/usr/bin/prlimit")) GTEST_SKIP() << "no prlimit";
  TempDir t;
  layOut(t);
  std::vector<std::string> names;
  // 30 MB of bundles: as many readers as the unpacker starts at most.
  for (int b = 0; b < 60; ++b) {
    std::vector<ZipEntry> entries;
    for (int k = 0; k < 3; ++k) {
      char name[32];
      // The first four digits number the bundle and the last four the packet: the third packet of
      // the last bundle is 2a3b0002.pkt. No two of the 180 names clash, so none is replaced by a
      // generated one, and they are made in sorted order.
      std::snprintf(name, sizeof name, "%04x%04x.pkt", 0x2a00 + b, k);
      entries.push_back({name, packet({packedMessage(kUser, "AREA:P\r" + std::string(170000, static_cast<char>('a' + k)) + "\r")})});
      names.push_back(name);
    }
    char bundle[64];
    std::snprintf(bundle, sizeof bundle, "mail/inbound/%08x.mo0", b);
    t.write(bundle, storedZip(entries));
  }
  const ProgramResult r = unpack(t, {}, {"/usr/bin/prlimit", "--nofile=64:64", "--"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(placed(t), names);
  EXPECT_EQ(t.list("tmp"), std::vector<std::string>{});
}

TEST(Unpack, APacketAlreadyThereIsNeverReplaced) {
  TempDir t;
  layOut(t);
  t.write("mail/2a93cf00.pkt", "the sysop's own packet");
  t.write("mail/p0000001.pkt", "one more");
  // Three ways to lose a name: 2a93cf00.pkt is taken, the second name has a line break in it, and
  // 2A93CF00.PKT in the next bundle differs from the taken one only in case.
  t.write("mail/inbound/0000abcd.mo0", storedZip({{"2a93cf00.pkt", kPacket}, {"x\ny.pkt", packetOf("C")}}));
  t.write("mail/inbound/0000abcd.mo1", storedZip({{"2A93CF00.PKT", packetOf("B")}}));
  const ProgramResult r = unpack(t);
  EXPECT_EQ(r.status, 0) << r.err;
  // The numbering passes over p0000001.pkt, which was there before the run, and goes on from one
  // bundle to the next: 2 and 3 for the first bundle, 4 for the second.
  EXPECT_EQ(placed(t), (std::vector<std::string>{"2a93cf00.pkt", "p0000001.pkt", "p0000002.pkt", "p0000003.pkt", "p0000004.pkt"}));
  EXPECT_EQ(t.read("mail/2a93cf00.pkt"), "the sysop's own packet");
  EXPECT_EQ(t.read("mail/p0000001.pkt"), "one more");
  EXPECT_EQ(t.read("mail/p0000002.pkt"), kPacket);
  EXPECT_EQ(t.read("mail/p0000003.pkt"), packetOf("C"));
  EXPECT_EQ(t.read("mail/p0000004.pkt"), packetOf("B"));
  // The journal lists what this run placed, under the names finally given, and not the two files
  // that were there already.
  EXPECT_EQ(journalNames(t), (std::vector<std::string>{"p0000002.pkt", "p0000003.pkt", "p0000004.pkt"}));
}

TEST(Unpack, ARelativeTmpdirWorks) {
  REQUIRE_TOOL("/usr/bin/arj");
  TempDir t;
  layOut(t);
  t.mkdir("mail/scratch");
  fs::copy_file(testing::repoRoot() + "/demo/inbound/00001388.mo2", t.at("mail/inbound/00001388.mo2"));
  // The unpacker runs in the mail directory, so scratch means mail/scratch. The ARJ bundle makes
  // it hand work to an outside program while TMPDIR is relative.
  const ProgramResult r = testing::runProgram({testing::unpackProgram(), "inbound/*.*"}, t.at("mail"), {"TMPDIR=scratch"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(t.list("mail/scratch"), std::vector<std::string>{});
  EXPECT_EQ(placed(t).size(), 2u);  // the packet and scratch
}

TEST(Unpack, ThreadsGiveWhatOneBundleAfterTheOtherGives) {
  // The higher limit compares full runs; the lower one makes the run's limit cut in, where the
  // bundles refused must not depend on which thread finishes first.
  for (const char* limit : {"1024", "4"}) {
    SCOPED_TRACE(limit);
    TempDir one, all;
    layOut(one);
    layOut(all);
    manyBundles(one, 60);
    manyBundles(all, 60);
    // Pinned to processor 0, this run gives the result that the unpinned one below has to match.
    const ProgramResult a = unpack(one, {std::string("PELNA_UNPACK_LIMIT_MB=") + limit}, {"/usr/bin/taskset", "-c", "0"});
    const ProgramResult b = unpack(all, {std::string("PELNA_UNPACK_LIMIT_MB=") + limit});
    EXPECT_EQ(a.status, 1);
    EXPECT_EQ(b.status, a.status);
    // The messages must agree in text and order although the two runs work in different temporary
    // directories. Status 1 above shows that some bundles fail at either limit, so there are
    // messages to compare.
    EXPECT_EQ(b.err, a.err);
    EXPECT_EQ(placedBytes(all), placedBytes(one));
    EXPECT_EQ(journalNames(all), journalNames(one));
    if (std::string(limit) == "4") {
      EXPECT_NE(a.err.find("MiB one run may extract"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace pelna
