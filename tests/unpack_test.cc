// pelna-unpack on its own, in temporary mail directories: the journal and the placing
// rules, what killed runs left behind, threads against one bundle after the other, the
// bound, and a table of hostile bundles.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "testing/hostile_inbounds.h"
#include "testing/kill_moments.h"
#include "testing/seven_zip.h"
#include "testing/stored_zip.h"
#include "testing/test_support.h"
#include "testing/tosser.h"
#include <sys/file.h>

#include "platform/platform_posix.h"
#include "unpack/archive_reader.h"
#include "unpack/bundle_key.h"
#include "unpack/counted_bundles.h"
#include "unpack/journal.h"
#include "unpack/unpacker.h"

namespace pelna {
namespace {

namespace fs = std::filesystem;
using testing::kUser;
using testing::packedMessage;
using testing::packet;
using testing::ProgramResult;
using testing::TempDir;

const auto le = testing::littleEndian;
using testing::ZipEntry;

using testing::storedZip;

std::uint32_t readLe(const std::string& s, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

// The ZIP with every entry's uncompressed size (local and central headers) set to `claim`.
std::string lyingSizes(std::string zip, std::uint32_t claim) {
  std::size_t at = 0;
  while (zip.compare(at, 4, "PK\x03\x04") == 0) {
    zip.replace(at + 22, 4, le(claim, 4));
    at += 30 + readLe(zip, at + 18, 4) + readLe(zip, at + 26, 2) + readLe(zip, at + 28, 2);
  }
  while (zip.compare(at, 4, "PK\x01\x02") == 0) {
    zip.replace(at + 24, 4, le(claim, 4));
    at += 46 + readLe(zip, at + 28, 2) + readLe(zip, at + 30, 2) + readLe(zip, at + 32, 2);
  }
  return zip;
}

// A tar archive of one regular file, by hand.
std::string handTar(const std::string& name, const std::string& data) {
  std::string h(512, '\0');
  h.replace(0, name.size(), name);
  auto octal = [&](std::size_t at, std::size_t width, unsigned long v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*lo", static_cast<int>(width - 1), v);
    h.replace(at, width - 1, buf);
  };
  octal(100, 8, 0644);
  octal(108, 8, 0);
  octal(116, 8, 0);
  octal(124, 12, data.size());
  octal(136, 12, 0);
  h[156] = '0';
  h.replace(257, 6, std::string("ustar\0", 6));
  h.replace(263, 2, "00");
  h.replace(148, 8, "        ");
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  char chk[8];
  std::snprintf(chk, sizeof chk, "%06o", sum);
  h.replace(148, 7, std::string(chk, 6) + '\0');
  std::string body = data;
  body.resize((data.size() + 511) / 512 * 512, '\0');
  return h + body + std::string(1024, '\0');
}

const std::string kPacket = packet({packedMessage(kUser, "AREA:UNO\rhola\r")});

std::string packetOf(const std::string& area) { return packet({packedMessage(kUser, "AREA:" + area + "\rhola\r")}); }

// Runs pelna-unpack in `t`'s mail directory on inbound/*.*, with TMPDIR t/tmp.
ProgramResult unpack(const TempDir& t, const std::vector<std::string>& env = {},
                     const std::vector<std::string>& prefix = {}) {
  std::vector<std::string> argv = prefix;
  argv.push_back(testing::unpackProgram());
  argv.push_back("inbound/*.*");
  std::vector<std::string> full{"TMPDIR=" + t.at("tmp")};
  full.insert(full.end(), env.begin(), env.end());
  return testing::runProgram(argv, t.at("mail"), full);
}

// A mail directory with an empty inbound and a private TMPDIR.
void layOut(const TempDir& t) {
  t.mkdir("mail");
  t.mkdir("mail/inbound");
  t.mkdir("tmp");
  t.mkdir("src");
}

// The mail directory's entries, without the inbound and the journal.
std::vector<std::string> placed(const TempDir& t) {
  std::vector<std::string> names = t.list("mail");
  std::erase_if(names, [](const std::string& n) {
    return n == "inbound" || n == "pelna.jnl" || n == "pelna.lck" || n == "pelna.cnt";
  });
  return names;
}

// Zips files of t/src with `zip` and the given options into `bundle` (a path under t).
void zipFiles(const TempDir& t, const std::vector<std::string>& options, const std::vector<std::string>& names,
              const std::string& bundle) {
  std::vector<std::string> argv{"/usr/bin/zip", "-q"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(t.at(bundle));
  argv.insert(argv.end(), names.begin(), names.end());
  const ProgramResult r = testing::runProgram(argv, t.at("src"));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
}

TEST(Unpack, CommandLineAndLimit) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    int status;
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
    if (row.err.empty()) {
      EXPECT_EQ(r.err, "");
    }
    if (row.status == 2) {
      EXPECT_EQ(placed(t), std::vector<std::string>{});
    }
  }
}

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

// The key the unpacker gives the bundle at `path`.
std::string keyOf(const std::string& path) {
  PosixFileSystem files;
  return unpack::bundleKey(files, path);
}

// The packet names in the journal, in order, without their bundles' keys.
std::vector<std::string> journalNames(const TempDir& t) {
  std::vector<std::string> names;
  std::istringstream in(t.read("mail/pelna.jnl"));
  for (std::string line; std::getline(in, line);) names.push_back(line.substr(0, line.find('\t')));
  return names;
}

// The journal line the unpacker writes for a file of the mail directory and a bundle key.
std::string journalLine(const TempDir& t, const std::string& name, const std::string& key) {
  const std::optional<FileFacts> facts = PosixFileSystem().factsOf(t.at("mail/" + name));
  if (!facts) return name + "\t1:1:1.1\t" + key + "\n";
  return name + "\t" + unpack::fileIdentity(*facts) + "\t" + key + "\n";
}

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

TEST(Unpack, EveryStageFileIsPlacedWithItsIdentityWhetherNamedOrNot) {
  // Stage files are unnamed while the run may hold their descriptors, named past that: a
  // bundle of 40 packets under a limit of 64 descriptors takes both kinds, whether the
  // unpacker writes them (small packets) or their reader does (large ones).
  const struct {
    const char* name;
    std::vector<std::string> prefix;
    std::size_t bytes;
  } rows[] = {{"descriptors to spare", {}, 10},
              {"64 descriptors", {"/usr/bin/prlimit", "--nofile=64:64", "--"}, 10},
              {"descriptors to spare, large packets", {}, 600000},
              {"64 descriptors, large packets", {"/usr/bin/prlimit", "--nofile=64:64", "--"}, 600000}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (!row.prefix.empty() && !testing::installed(row.prefix[0])) continue;
    TempDir t;
    layOut(t);
    std::vector<ZipEntry> entries;
    std::vector<std::string> names;
    const auto contentOf = [&](int i) {
      return packet({packedMessage(kUser, "AREA:P" + std::to_string(i) + "\r" + std::string(row.bytes, 'x') + "\r")});
    };
    for (int i = 0; i < 40; ++i) {
      char name[32];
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
      EXPECT_TRUE(t.read("mail/" + names[static_cast<std::size_t>(i)]) == contentOf(i)) << names[static_cast<std::size_t>(i)];
      journal += journalLine(t, names[static_cast<std::size_t>(i)], key);
    }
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
  t.write("mail/inbound/0000abcd.mo0", storedZip({{"2a93cf00.pkt", kPacket}, {"x\ny.pkt", packetOf("C")}}));
  t.write("mail/inbound/0000abcd.mo1", storedZip({{"2A93CF00.PKT", packetOf("B")}}));
  const ProgramResult r = unpack(t);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(placed(t), (std::vector<std::string>{"2a93cf00.pkt", "p0000001.pkt", "p0000002.pkt", "p0000003.pkt", "p0000004.pkt"}));
  EXPECT_EQ(t.read("mail/2a93cf00.pkt"), "the sysop's own packet");
  EXPECT_EQ(t.read("mail/p0000001.pkt"), "one more");
  EXPECT_EQ(t.read("mail/p0000002.pkt"), kPacket);
  EXPECT_EQ(t.read("mail/p0000003.pkt"), packetOf("C"));
  EXPECT_EQ(t.read("mail/p0000004.pkt"), packetOf("B"));
  EXPECT_EQ(journalNames(t), (std::vector<std::string>{"p0000002.pkt", "p0000003.pkt", "p0000004.pkt"}));
}

TEST(Unpack, WhatAKilledRunLeftIsRemovedWhenNoOneHoldsItsLock) {
  TempDir t;
  layOut(t);
  const std::string dead = "00000000000dead0", live = "00000000000a11e0", lost = "000000000000105e";
  const std::string random = ".0123456789abcdef";
  t.write("mail/.pelna-unpack." + dead, "");  // a token no one holds
  t.write("mail/.pelna-unpack." + live, "");  // a token held below
  t.write("mail/.pelna-unpack." + dead + random, "stage");
  t.write("mail/.pelna-unpack." + live + random, "stage");
  t.write("mail/.pelna-unpack." + lost + random, "stage");  // its token is gone
  t.write("mail/.pelna-unpack." + dead + ".notrandom", "someone else's");
  t.write("mail/.pelna-unpack.123.0123456789abcdef", "an old version's");
  t.write("tmp/pelna-unpack." + dead + random + "/out/x.pkt", "private");
  t.write("tmp/pelna-unpack." + live + random + "/out/x.pkt", "private");
  t.write("tmp/pelna-unpack." + dead + ".XXXXXX/x", "the old script's");
  t.write("tmp/pelna-unpack." + dead + ".fedcba9876543210", "a file, not a directory");
  const int token = ::open(t.at("mail/.pelna-unpack." + live).c_str(), O_RDONLY | O_CLOEXEC);
  const int dir = ::open(t.at("tmp/pelna-unpack." + live + random).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(::flock(token, LOCK_EX), 0);
  ASSERT_EQ(::flock(dir, LOCK_EX), 0);
  t.write("mail/inbound/2a93cf00.pkt", kPacket);
  const ProgramResult r = unpack(t);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> mail{".pelna-unpack." + dead + ".notrandom", ".pelna-unpack.123.0123456789abcdef",
                                ".pelna-unpack." + live, ".pelna-unpack." + live + random, "2a93cf00.pkt"};
  std::vector<std::string> tmp{"pelna-unpack." + dead + ".XXXXXX", "pelna-unpack." + dead + ".fedcba9876543210",
                               "pelna-unpack." + live + random};
  std::sort(mail.begin(), mail.end());
  std::sort(tmp.begin(), tmp.end());
  EXPECT_EQ(placed(t), mail);
  EXPECT_EQ(t.list("tmp"), tmp);
  ::close(token);
  ::close(dir);
}

TEST(Unpack, ARelativeTmpdirWorks) {
  REQUIRE_TOOL("/usr/bin/arj");
  TempDir t;
  layOut(t);
  t.mkdir("mail/scratch");
  fs::copy_file(testing::repoRoot() + "/demo/inbound/00001388.mo2", t.at("mail/inbound/00001388.mo2"));
  const ProgramResult r = testing::runProgram({testing::unpackProgram(), "inbound/*.*"}, t.at("mail"), {"TMPDIR=scratch"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(t.list("mail/scratch"), std::vector<std::string>{});
  EXPECT_EQ(placed(t).size(), 2u);  // the packet and scratch
}

// Bundles of every kind at once: good, damaged, colliding names, dropped entries and ones
// past the bound, so that placing them in order is what decides the result.
void manyBundles(const TempDir& t, int count) {
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "mail/inbound/%08x.mo0", i);
    std::vector<ZipEntry> entries;
    for (int k = 0; k <= i % 4; ++k) {
      entries.push_back({std::string("same").append(std::to_string(k)).append(".pkt"),
                         packetOf(std::string("A").append(std::to_string(i))) + std::string(i * 9000, 'x')});
    }
    if (i % 5 == 0) entries.push_back({"file_id.diz", "about"});
    std::string zip = storedZip(entries);
    if (i % 7 == 3) zip.resize(zip.size() / 2);
    t.write(name, zip);
  }
}

// The placed packets' names and bytes.
std::map<std::string, std::string> placedBytes(const TempDir& t) {
  std::map<std::string, std::string> m;
  for (const std::string& n : placed(t)) m[n] = t.read("mail/" + n);
  return m;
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

TEST(Unpack, ThreadsGiveWhatOneBundleAfterTheOtherGives) {
  for (const char* limit : {"1024", "4"}) {
    SCOPED_TRACE(limit);
    TempDir one, all;
    layOut(one);
    layOut(all);
    manyBundles(one, 60);
    manyBundles(all, 60);
    const ProgramResult a = unpack(one, {std::string("PELNA_UNPACK_LIMIT_MB=") + limit}, {"/usr/bin/taskset", "-c", "0"});
    const ProgramResult b = unpack(all, {std::string("PELNA_UNPACK_LIMIT_MB=") + limit});
    EXPECT_EQ(a.status, 1);
    EXPECT_EQ(b.status, a.status);
    EXPECT_EQ(b.err, a.err);
    EXPECT_EQ(placedBytes(all), placedBytes(one));
    EXPECT_EQ(journalNames(all), journalNames(one));
    if (std::string(limit) == "4") {
      EXPECT_NE(a.err.find("MiB one run may extract"), std::string::npos);
    }
  }
}

// `n` letters of sixteen, drawn at random: they pack about 2 to 1, as mail does.
std::string lettersPacking2To1(std::size_t n) {
  std::string s(n, 'a');
  std::mt19937 r(12345);
  for (char& c : s) c = static_cast<char>('a' + (r() & 15));
  return s;
}

// A sparse file of `n` zero bytes under t/src, at no cost to write.
void zeros(const TempDir& t, const std::string& name, off_t n) {
  t.write("src/" + name, "");
  ASSERT_EQ(::truncate(t.at("src/" + name).c_str(), n), 0);
}

// Packs files of t/src with 7zz and the given options into `bundle` (a path under t).
void sevenZip(const TempDir& t, const std::vector<std::string>& options, const std::vector<std::string>& names,
              const std::string& bundle) {
  std::vector<std::string> argv{"/usr/bin/7zz", "a", "-bd", "-t7z"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(t.at(bundle));
  argv.insert(argv.end(), names.begin(), names.end());
  const ProgramResult r = testing::runProgram(argv, t.at("src"));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
}

TEST(Unpack, TheBoundCountsRealBytesWhateverTheSizesClaim) {
  REQUIRE_TOOL("/usr/bin/zip");
  TempDir t;
  layOut(t);
  t.write("src/zeros.pkt", lettersPacking2To1(10 << 20));
  zipFiles(t, {}, {"zeros.pkt"}, "src/deflate.zip");
  zipFiles(t, {"-Z", "bzip2"}, {"zeros.pkt"}, "src/bzip2.zip");
  t.write("mail/inbound/00000001.mo0", lyingSizes(t.read("src/deflate.zip"), 10));
  t.write("mail/inbound/00000002.mo0", lyingSizes(t.read("src/bzip2.zip"), 10));
  t.write("mail/inbound/00000003.mo0", storedZip({{"a.pkt", kPacket}}));
  const ProgramResult r = unpack(t, {"PELNA_UNPACK_LIMIT_MB=8"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("inbound/00000001.mo0: not unpacked: it would extract more than the 8 MiB one run may extract"),
            std::string::npos) << r.err;
  EXPECT_NE(r.err.find("inbound/00000002.mo0: not unpacked: it would extract more than the 8 MiB"), std::string::npos)
      << r.err;
  EXPECT_EQ(placed(t), std::vector<std::string>{"a.pkt"});
  EXPECT_EQ(t.list("tmp"), std::vector<std::string>{});
}

TEST(Unpack, LargePacketsKeepTheBoundAndArriveWhole) {
  // Packets that declare half a MiB or more are written by their reader into a file of its
  // own; the bound holds for them byte for byte as for streamed ones.
  REQUIRE_TOOL("/usr/bin/zip");
  const std::string six = lettersPacking2To1(6 << 20), three = lettersPacking2To1(3 << 20) + "3";
  const struct {
    const char* limit;
    std::vector<std::string> placed;
    std::vector<std::string> refused;
  } rows[] = {
      {"1024", {"a.pkt", "b.pkt", "c.pkt", "d.pkt"}, {}},
      {"8", {"a.pkt", "c.pkt", "d.pkt"}, {"00000002.mo0"}},
      {"4", {"b.pkt", "c.pkt", "d.pkt"}, {"00000001.mo0"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.limit);
    TempDir t;
    layOut(t);
    t.write("src/a.pkt", six);
    t.write("src/b.pkt", three);
    t.write("src/d.pkt", std::string(700 << 10, 'd'));
    zipFiles(t, {}, {"a.pkt"}, "mail/inbound/00000001.mo0");
    zipFiles(t, {}, {"b.pkt"}, "mail/inbound/00000002.mo0");
    // A small packet streamed and a large one stored, in one bundle.
    t.write("mail/inbound/00000003.mo0", storedZip({{"c.pkt", kPacket}, {"d.pkt", t.read("src/d.pkt")}}));
    const ProgramResult r = unpack(t, {std::string("PELNA_UNPACK_LIMIT_MB=") + row.limit});
    EXPECT_EQ(r.status, row.refused.empty() ? 0 : 1) << r.err;
    for (const std::string& bundle : row.refused) {
      EXPECT_NE(r.err.find("inbound/" + bundle + ": not unpacked: it would extract more than the " +
                           std::string(row.limit) + " MiB one run may extract"),
                std::string::npos)
          << r.err;
    }
    EXPECT_EQ(placed(t), row.placed);
    const std::map<std::string, std::string> sources{
        {"a.pkt", six}, {"b.pkt", three}, {"c.pkt", kPacket}, {"d.pkt", std::string(700 << 10, 'd')}};
    for (const std::string& name : row.placed) {
      EXPECT_TRUE(t.read("mail/" + name) == sources.at(name)) << name << " arrived other than it was packed";
    }
    EXPECT_EQ(t.list("tmp"), std::vector<std::string>{});
  }
}

TEST(Unpack, TheBoundHoldsOnTheDiskForPacketsTheReadersWrite) {
  // The mail directory on a 12 MiB tmpfs under a bound of 8 MiB, and 20 bundles of four
  // packets of 600 KiB, which their readers write themselves: as one after the other, the
  // first three are placed and the rest refused for the bound, and no bundle meets a full
  // disk on the way (readers that wrote ahead of the bound would fill it).
  REQUIRE_TOOL("/usr/bin/zip");
  TempDir t;
  layOut(t);
  t.mkdir("bundles");
  for (int b = 0; b < 20; ++b) {
    std::vector<std::string> names;
    for (int k = 0; k < 4; ++k) {
      char name[32];
      std::snprintf(name, sizeof name, "%04x%04x.pkt", b, k);
      t.write("src/" + std::string(name), lettersPacking2To1(600 << 10));
      names.push_back(name);
    }
    char bundle[32];
    std::snprintf(bundle, sizeof bundle, "bundles/%08x.su0", 0x100 + b);
    zipFiles(t, {"-0"}, names, bundle);
    for (const std::string& n : names) fs::remove(t.at("src/" + n));
  }
  t.write("bounded.sh",
          "mount -t tmpfs -o size=12m tmpfs \"$1/mail\" || exit 97\n"
          "cd \"$1/mail\" && PELNA_UNPACK_LIMIT_MB=8 TMPDIR=\"$1/tmp\" \"$2\" \"$1/bundles/*.su0\" 2> \"$1/err\"\n"
          "echo $? > \"$1/status\"; ls > \"$1/list\"\n");
  const ProgramResult r = testing::runProgram({"/usr/bin/unshare", ::geteuid() == 0 ? "-m" : "-rm", "--propagation",
                                               "private", "/bin/sh", t.at("bounded.sh"), t.path(), testing::unpackProgram()},
                                              t.path());
  if (r.status == 97 || r.err.find("unshare failed") != std::string::npos) GTEST_SKIP() << "no private mount namespace here";
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string err = t.read("err");
  EXPECT_EQ(t.read("status"), "1\n") << err;
  EXPECT_EQ(err.find("No space left"), std::string::npos) << err;
  for (int b = 3; b < 20; ++b) {
    char bundle[32];
    std::snprintf(bundle, sizeof bundle, "%08x.su0", 0x100 + b);
    EXPECT_NE(err.find(std::string(bundle) + ": not unpacked: it would extract more than the 8 MiB"), std::string::npos)
        << bundle << "\n" << err;
  }
  std::istringstream list(t.read("list"));
  std::size_t packets = 0;
  for (std::string name; std::getline(list, name);) packets += name.ends_with(".pkt") ? 1 : 0;
  EXPECT_EQ(packets, 12u) << t.read("list");
}

// A hostile bundle and what must come of it.
struct Hostile {
  const char* name;
  const char* tool;  // a program the row needs, or ""
  std::function<void(const TempDir&)> make;  // writes mail/inbound/00000002.mo0 (and more)
  std::string err;                           // what standard error must hold ("" for nothing)
  std::vector<std::string> placed;           // what ends up in the mail directory
  const char* limit = "1024";
  std::size_t errBytes = 4096;               // the most standard error may hold
  std::vector<std::string> env = {};  // more of pelna-unpack's environment (after the limit: its own wins)
  int status = -1;                    // its exit status; -1: 1 when err says "not unpacked", else 0
  bool wholeErr = false;              // err is the whole of standard error
};

// A bundle of the table both programs' tests share, as pelna-unpack alone must take it.
Hostile alone(const testing::HostileInbound& h) {
  Hostile row{h.name, h.tool, h.make, h.alone.err, h.alone.placed};
  row.env = h.env;
  row.status = h.alone.status;
  row.wholeErr = true;
  return row;
}

std::vector<Hostile> hostileRows() {
  const std::string b = testing::kHostileBundle;
  std::vector<Hostile> rows{
      {"a symbolic link named like a packet (7-Zip)", "/usr/bin/7zz",
       [b](const TempDir& t) {
         fs::create_symlink(t.at("secret"), t.at("src/x.pkt"));
         t.write("src/a.pkt", kPacket);
         ASSERT_EQ(testing::runProgram({"/usr/bin/7zz", "a", "-bd", "-snl", "-t7z", t.at(b), "x.pkt", "a.pkt"}, t.at("src")).status, 0);
       },
       "00000002.mo0: dropped x.pkt: not a regular file\n", {"a.pkt"}},
      // libarchive reads a ZIP's FIFO entry as a regular file of its bytes: never a FIFO on disk.
      {"a FIFO and a device", "",
       [b](const TempDir& t) {
         t.write(b, storedZip({{"fifo.pkt", kPacket, S_IFIFO | 0644}, {"dev.pkt", "", S_IFCHR | 0644}, {"a.pkt", kPacket}}));
       },
       "pelna-unpack: inbound/00000002.mo0: dropped dev.pkt: not a regular file\n", {"a.pkt", "fifo.pkt"}},
      {"a directory named like a packet", "",
       [b](const TempDir& t) { t.write(b, storedZip({{"x.pkt/", "", S_IFDIR | 0755}, {"a.pkt", kPacket}})); },
       "dropped x.pkt/: not a regular file", {"a.pkt"}},
      {"names with a line break, CR, ESC, a leading dash", "",
       [b](const TempDir& t) {
         t.write(b, storedZip({{"a\nb.pkt", kPacket}, {"c\rd.pkt", kPacket}, {"\x1b[2J.pkt", kPacket}, {"-x.pkt", kPacket},
                             {"\x1b]0;owned\x07.txt", "x"}}));
       },
       "dropped ?]0;owned?.txt: not a packet", {"-x.pkt", "p0000001.pkt", "p0000002.pkt", "p0000003.pkt"}},
      {"names that differ only in case", "",
       [b](const TempDir& t) { t.write(b, storedZip({{"A.PKT", kPacket}, {"a.pkt", kPacket}, {"A.pkt", kPacket}})); },
       "", {"a.pkt", "p0000001.pkt", "p0000002.pkt"}},
      {"a bare packet past the bound", "",
       [](const TempDir& t) { t.write("mail/inbound/big.pkt", std::string(3 << 20, 'x')); },
       "inbound/big.pkt: not unpacked: it would extract more than the 2 MiB one run may extract", {}, "2"},
      {"many entries past the bound together", "/usr/bin/zip",
       [b](const TempDir& t) {
         std::vector<std::string> names;
         for (int i = 0; i < 40; ++i) {
           names.push_back(std::string("z").append(std::to_string(i)).append(".pkt"));
           t.write("src/" + names.back(), std::string(1 << 20, 'z'));
         }
         zipFiles(t, {}, names, b);
       },
       "00000002.mo0: not unpacked: it would extract more than the 4 MiB", {}, "4"},
      // libarchive checks each entry's real size against its claim when the entry ends.
      {"many entries whose sizes lie", "/usr/bin/zip",
       [b](const TempDir& t) {
         std::vector<std::string> names;
         for (int i = 0; i < 40; ++i) {
           names.push_back(std::string("z").append(std::to_string(i)).append(".pkt"));
           t.write("src/" + names.back(), std::string(1 << 20, 'z'));
         }
         zipFiles(t, {}, names, "src/many.zip");
         t.write(b, lyingSizes(t.read("src/many.zip"), 10));
       },
       "00000002.mo0: not unpacked: this ZIP archive cannot be read: ZIP uncompressed data is wrong size", {}, "4"},
      {"a non-packet entry of 100 MB", "/usr/bin/zip",
       [b](const TempDir& t) {
         t.write("src/big.dat", std::string(100 << 20, '\0'));
         t.write("src/a.pkt", kPacket);
         zipFiles(t, {}, {"big.dat", "a.pkt"}, b);
       },
       "00000002.mo0: dropped big.dat: not a packet\n", {"a.pkt"}, "1"},
      {"100,000 tiny entries", "",
       [b](const TempDir& t) {
         std::vector<ZipEntry> entries;
         for (int i = 0; i < 100000; ++i) entries.push_back({std::to_string(i) + ".pkt", "x"});
         t.write(b, storedZip(entries));
       },
       "00000002.mo0: not unpacked: it holds more than 10000 entries", {}},
      {"10,001 tiny entries, the cap found while reading", "",
       [b](const TempDir& t) {
         std::vector<ZipEntry> entries;
         for (int i = 0; i < 10001; ++i) entries.push_back({std::to_string(i) + ".pkt", "x"});
         std::string zip = storedZip(entries);
         zip.replace(zip.size() - 14, 4, le(0xFFFF, 2) + le(0xFFFF, 2));
         t.write(b, zip);
       },
       "00000002.mo0: not unpacked: it holds more than 10000 entries", {}},
      {"a truncated archive", "",
       [b](const TempDir& t) {
         const std::string zip = storedZip({{"a.pkt", kPacket}, {"b.pkt", kPacket}});
         t.write(b, zip.substr(0, zip.size() / 2));
       },
       "00000002.mo0: not unpacked: this ZIP archive cannot be read: ", {}},
      {"a tar disguised with a RAR signature", "",
       [b](const TempDir& t) { t.write(b, handTar(std::string("Rar!\x1a\x07", 6), kPacket)); },
       "00000002.mo0: not unpacked: this RAR archive cannot be read: ", {}},
      {"a symbolic link planted under a packet's name", "",
       [b](const TempDir& t) {
         fs::create_symlink(t.at("secret"), t.at("mail/a.pkt"));
         t.write(b, storedZip({{"a.pkt", kPacket}}));
       },
       "", {"a.pkt", "p0000001.pkt"}},
      {"2,000 names without an 8.3 form", "",
       [b](const TempDir& t) {
         std::vector<ZipEntry> entries;
         for (int i = 0; i < 2000; ++i) entries.push_back({"a rather long name " + std::to_string(i) + ".pkt", kPacket});
         t.write(b, storedZip(entries));
       },
       // good.pkt and 999 of them make the 1,000 packets one pass counts; the rest wait.
       "00000002.mo0: unpacked in part, its packets 1 to 999: it would place more than the 1000 packets one pass "
       "counts; the rest wait for the next pass\n",
       {}, "1024", 4096, {}, 1},
      {"ARJ past the bound", "/usr/bin/arj",
       [b](const TempDir& t) {
         t.write("src/big.pkt", std::string(3 << 20, 'x'));
         t.write("src/a.pkt", kPacket);
         ASSERT_EQ(testing::runProgram({"/usr/bin/arj", "a", "-y", t.at("src/x.arj"), "a.pkt", "big.pkt"}, t.at("src")).status, 0);
         fs::rename(t.at("src/x.arj"), t.at(b));
       },
       "00000002.mo0: not unpacked: it would extract more than the 2 MiB one run may extract", {}, "2"},
      {"ARJ with an entry that is not a packet", "/usr/bin/arj",
       [b](const TempDir& t) {
         t.write("src/readme.txt", "\x1b[2J");
         t.write("src/a.pkt", kPacket);
         ASSERT_EQ(testing::runProgram({"/usr/bin/arj", "a", "-y", t.at("src/x.arj"), "a.pkt", "readme.txt"}, t.at("src")).status, 0);
         fs::rename(t.at("src/x.arj"), t.at(b));
       },
       "00000002.mo0: dropped readme.txt: not a packet\n", {"a.pkt"}},
      {"ARC with an entry that is not a packet", "/usr/bin/arc",
       [b](const TempDir& t) {
         t.write("src/readme.txt", "\x1b[2J");
         t.write("src/a.pkt", kPacket);
         ASSERT_EQ(testing::runProgram({"/usr/bin/arc", "a", t.at("src/x.arc"), "a.pkt", "readme.txt"}, t.at("src")).status, 0);
         fs::rename(t.at("src/x.arc"), t.at(b));
       },
       "00000002.mo0: dropped readme.txt: not a packet\n", {"a.pkt"}},
      // Memory: a reader process takes at most its share, and a bundle that needs more is
      // refused, whatever the format asks for.
      {"a 7-Zip header of ten million empty entries", "",
       [b](const TempDir& t) { t.write(b, testing::sevenZipOfEmptyFiles(10'000'000, "a")); },
       "00000002.mo0: not unpacked: it needs more memory than the 256 MiB a reader may take (PELNA_UNPACK_MEMORY_MB)", {}},
      {"a 7-Zip header of a million empty entries, 64 MiB for the run", "",
       [b](const TempDir& t) { t.write(b, testing::sevenZipOfEmptyFiles(1'000'000, "a")); },
       "00000002.mo0: not unpacked: it needs more memory than the 64 MiB a reader may take", {}, "1024", 4096,
       {"PELNA_UNPACK_MEMORY_MB=64"}},
      {"a 7-Zip PPMd model of 1 GiB", "/usr/bin/7zz",
       [b](const TempDir& t) {
         t.write("src/a.pkt", kPacket);
         sevenZip(t, {"-mhc=off", "-m0=PPMd:mem=16m:o=6"}, {"a.pkt"}, "src/ppmd.7z");
         t.write(b, testing::withPpmdMemory(t.read("src/ppmd.7z"), 1u << 30));
       },
       "00000002.mo0: not unpacked: it needs more memory than the 256 MiB a reader may take", {}},
      {"a 7-Zip PPMd packet that takes seconds of CPU time, 1 s for a reader", "/usr/bin/7zz",
       [b](const TempDir& t) {
         // Letters of sixteen at random under an order-32 model: seconds to unpack, and no
         // more than 2 to 1 packed, so that neither the bound nor the ratio refuses it. The
         // limit is whole seconds of the reader's own time, so a bundle may get up to one
         // more: 16 MiB take more than twice that here.
         t.write("src/a.pkt", lettersPacking2To1(16 << 20));
         sevenZip(t, {"-m0=PPMd:mem=64m:o=32"}, {"a.pkt"}, b);
       },
       "00000002.mo0: not unpacked: it needs more than the 1 s of CPU time a reader may take for a bundle "
       "(PELNA_UNPACK_CPU_SECONDS)", {}, "1024", 4096, {"PELNA_UNPACK_CPU_SECONDS=1"}},
      // Bytes decompressed and thrown away count as written ones do; an entry that expands
      // as no mail does is refused before it costs anything.
      {"a solid 7-Zip of 64 MiB of zeros before its packet", "/usr/bin/7zz",
       [b](const TempDir& t) {
         zeros(t, "zeros.dat", 64 << 20);
         t.write("src/z.pkt", kPacket);
         sevenZip(t, {"-ms=on"}, {"zeros.dat", "z.pkt"}, b);
       },
       "00000002.mo0: not unpacked: its entry zeros.dat expands to more than 200 times its compressed size", {}},
      {"a solid 7-Zip with 1 MiB before its packet", "/usr/bin/7zz",
       [b](const TempDir& t) {
         t.write("src/a.dat", lettersPacking2To1(1 << 20));
         t.write("src/z.pkt", kPacket);
         sevenZip(t, {"-ms=on"}, {"a.dat", "z.pkt"}, b);
       },
       "00000002.mo0: dropped a.dat: not a packet\n", {"z.pkt"}},
      {"a skipped 7-Zip entry past the bound", "/usr/bin/7zz",
       [b](const TempDir& t) {
         t.write("src/a.dat", lettersPacking2To1(3 << 20));
         t.write("src/z.pkt", kPacket);
         sevenZip(t, {"-ms=on"}, {"a.dat", "z.pkt"}, b);
       },
       "00000002.mo0: not unpacked: it would extract more than the 2 MiB one run may extract", {}, "2"},
      {"a deflate bomb: two packets of 64 MiB of zeros", "/usr/bin/zip",
       [b](const TempDir& t) {
         zeros(t, "a.pkt", 64 << 20);
         zeros(t, "b.pkt", 64 << 20);
         zipFiles(t, {}, {"a.pkt", "b.pkt"}, b);
       },
       "00000002.mo0: not unpacked: its entry a.pkt expands to more than 200 times its compressed size", {}},
      // Names as unzip, and so the tosser, reads them.
      {"names in UTF-8 and bytes no locale converts", "",
       [b](const TempDir& t) {
         t.write(b, storedZip({{"\xc3\xb1" "and" "\xc3\xba" ".pkt", kPacket, S_IFREG | 0644, 0x800},
                               {"\xff\xfe.pkt", kPacket, S_IFREG | 0644, 0x800},
                               {"\xa4" "and" "\xa3" ".pkt", kPacket}}));
       },
       "", {"p0000001.pkt", "p0000002.pkt", "p0000003.pkt"}},
      {"a 7-Zip name in UTF-8", "/usr/bin/7zz",
       [b](const TempDir& t) {
         t.write("src/\xc3\xb1" "and" "\xc3\xba" ".pkt", kPacket);
         sevenZip(t, {}, {"\xc3\xb1" "and" "\xc3\xba" ".pkt"}, b);
       },
       "", {"p0000001.pkt"}},
      {"local names other than the central ones", "",
       [b](const TempDir& t) {
         t.write(b, storedZip({{"file_id.diz", kPacket, S_IFREG | 0644, 0, "b.pkt"},
                               {"a.pkt", kPacket, S_IFREG | 0644, 0, "../../evil.txt"}}));
       },
       "00000002.mo0: not unpacked: its entry file_id.diz is named b.pkt in its local header", {}},
      {"a local header that only unzip's listing hides", "",
       [b](const TempDir& t) {
         // A local entry that the central directory does not list: unzip never sees it.
         const std::string listed = storedZip({{"a.pkt", kPacket}});
         const std::string hidden = storedZip({{"hidden.pkt", kPacket}});
         std::string zip = hidden.substr(0, hidden.find("PK\x01\x02")) + listed;
         // The listed entry's offsets move past the hidden one.
         const std::size_t shift = hidden.find("PK\x01\x02");
         const std::size_t central = zip.find("PK\x01\x02");
         zip.replace(central + 42, 4, le(static_cast<std::uint32_t>(shift), 4));
         zip.replace(zip.size() - 6, 4, le(static_cast<std::uint32_t>(central), 4));
         t.write(b, zip);
       },
       "", {"a.pkt"}},
      {"9,999 non-packet entries with names of 300 bytes", "",
       [b](const TempDir& t) {
         std::vector<ZipEntry> entries;
         for (int i = 0; i < 9999; ++i) entries.push_back({std::to_string(i) + std::string(300, '\x1b') + ".txt", ""});
         entries.push_back({"a.pkt", kPacket});
         t.write(b, storedZip(entries));
       },
       "00000002.mo0: dropped 0" + std::string(79, '?') + "[...]: not a packet\n", {"a.pkt"}, "1024", 3000},
      {"10,001 non-packet entries whose end record hides the count", "",
       [b](const TempDir& t) {
         std::vector<ZipEntry> entries;
         for (int i = 0; i < 10001; ++i) entries.push_back({std::to_string(i) + ".txt", ""});
         std::string zip = storedZip(entries);
         zip.replace(zip.size() - 14, 4, le(0xFFFF, 2) + le(0xFFFF, 2));
         t.write(b, zip);
       },
       "pelna-unpack: inbound/00000002.mo0: not unpacked: it holds more than 10000 entries",
       {}, "1024", 3000},
      {"planted journal lines without a valid key beside the sysop's packets", "",
       [](const TempDir& t) {
         t.write("mail/sysop.pkt", "the sysop's own packet");
         t.write("mail/other.pkt", "another of the sysop's");
         t.write("mail/pelna.jnl", "sysop.pkt\nother.pkt\t1:2:3:4.5\nsysop.pkt\t1:1:1.1\tnone\n");
       },
       "pelna-unpack: pelna.jnl: line 1: it is not NAME, IDENTITY and KEY; ignored, nothing done for it\n"
       "pelna-unpack: pelna.jnl: line 2: it is not NAME, IDENTITY and KEY; ignored, nothing done for it\n"
       "pelna-unpack: pelna.jnl: line 3: it has no valid bundle key; ignored, nothing done for it\n",
       {"other.pkt", "sysop.pkt"}},
      {"a journal line whose rename met a file that appeared meanwhile", "",
       [b](const TempDir& t) {
         // What a run left when its rename to a.pkt met a file of that name: the line names
         // our stage file's identity, the file there is someone else's.
         t.write(b, storedZip({{"a.pkt", kPacket}}));
         t.write("mail/a.pkt", "a file that is not ours");
         t.write("mail/pelna.jnl", "a.pkt\t1:" + std::to_string(kPacket.size()) + ":1700000000.0\t" +
                                       keyOf(t.at(b)) + "\n");
       },
       "pelna-unpack: pelna.jnl named 1 file(s) that are not the packets it placed; left alone\n",
       {"a.pkt", "p0000001.pkt"}},
      {"ARJ with two entries of one name in two directories", "/usr/bin/arj",
       [b](const TempDir& t) {
         t.write("src/a.pkt", kPacket);
         t.write("src/sub/a.pkt", packetOf("B"));
         ASSERT_EQ(testing::runProgram({"/usr/bin/arj", "a", "-y", t.at("src/x.arj"), "a.pkt", "sub/a.pkt"}, t.at("src")).status, 0);
         fs::rename(t.at("src/x.arj"), t.at(b));
       },
       "00000002.mo0: not unpacked: arj did not write its entry sub/a.pkt\n", {}},
      {"LHA with a path that climbs out", "/usr/bin/jlha",
       [b](const TempDir& t) {
         t.write("src/in/a.pkt", kPacket);
         ASSERT_EQ(testing::runProgram({"/usr/bin/jlha", "aq", t.at("src/x.lzh"), "../in/a.pkt"}, t.at("src/in")).status, 0);
         fs::rename(t.at("src/x.lzh"), t.at(b));
       },
       "", {"a.pkt"}},
      // nomarch holds an entry whole in memory and writes it at once: its memory is held to a
      // reader's (and what it writes to the ratio: the shared table's ARC bomb).
      {"an ARC entry of 64 MiB of zeros that declares 1 GiB", "/usr/bin/arc",
       [b](const TempDir& t) {
         zeros(t, "zeros.pkt", 64 << 20);
         ASSERT_EQ(testing::runProgram({"/usr/bin/arc", "a", t.at("src/x.arc"), "zeros.pkt"}, t.at("src")).status, 0);
         // The entry's original size, after its marks, name, packed size, date, time and CRC.
         std::string arc = t.read("src/x.arc");
         arc.replace(2 + 13 + 4 + 2 + 2 + 2, 4, le(1u << 30, 4));
         t.write(b, arc);
       },
       "00000002.mo0: not unpacked: it needs more memory than the ", {}},
  };
  for (const testing::HostileInbound& h : testing::hostileInbounds()) rows.push_back(alone(h));
  return rows;
}

TEST(Unpack, HostileBundlesWriteNothingButTheirPackets) {
  for (const Hostile& row : hostileRows()) {
    SCOPED_TRACE(row.name);
    if (*row.tool != '\0' && !testing::installed(row.tool)) continue;
    TempDir t;
    layOut(t);
    t.write("secret", "the sysop's file");
    t.write("mail/inbound/00000001.mo0", storedZip({{"good.pkt", packetOf("GOOD")}}));
    row.make(t);
    if (HasFatalFailure()) return;
    std::map<std::string, std::string> inbound;
    for (const std::string& n : t.list("mail/inbound")) inbound[n] = t.read("mail/inbound/" + n);
    const std::vector<std::string> around = t.list();
    std::vector<std::string> env{std::string("PELNA_UNPACK_LIMIT_MB=") + row.limit};
    env.insert(env.end(), row.env.begin(), row.env.end());
    const ProgramResult r = unpack(t, env);
    const int status = row.status >= 0 ? row.status : row.err.find("not unpacked") != std::string::npos ? 1 : 0;
    EXPECT_EQ(r.status, status) << r.err;
    if (row.wholeErr || row.err.empty()) {
      EXPECT_EQ(r.err, row.err);
    } else {
      EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
    }
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
    EXPECT_LE(r.err.size(), row.errBytes) << r.err.substr(0, 2000);
    std::vector<std::string> want = row.placed;
    if (std::string(row.name).starts_with("2,000")) {
      for (int i = 1; i <= 999; ++i) {
        char n[32];
        std::snprintf(n, sizeof n, "p%07x.pkt", i);
        want.push_back(n);
      }
    }
    want.push_back("good.pkt");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(placed(t), want);
    for (const std::string& n : placed(t)) {
      struct stat st {};
      ASSERT_EQ(::lstat(t.at("mail/" + n).c_str(), &st), 0);
      if (std::string(row.name) == "a symbolic link planted under a packet's name" && n == "a.pkt") {
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the planted link stays a link; nothing is written through it";
        continue;
      }
      EXPECT_TRUE(S_ISREG(st.st_mode)) << n;
    }
    EXPECT_EQ(t.read("secret"), "the sysop's file");
    if (t.exists("mail/sysop.pkt")) {
      EXPECT_EQ(t.read("mail/sysop.pkt"), "the sysop's own packet");
    }
    if (std::string(row.name).starts_with("a journal line whose")) {
      EXPECT_EQ(t.read("mail/a.pkt"), "a file that is not ours");
    }
    EXPECT_EQ(t.list(), around);
    EXPECT_EQ(testing::withoutSanitizerFiles(t.list("tmp")), std::vector<std::string>{});
    for (const auto& [n, bytes] : inbound) EXPECT_EQ(t.read("mail/inbound/" + n), bytes) << n;
    EXPECT_EQ(t.list("mail/inbound").size(), inbound.size());
  }
}

// Bundles for the killed runs: 40 packets of 256 KiB, two bundles with packets of the same
// names (so that counter names are placed), and an ARJ bundle when arj is there.
void killedRunInbound(const TempDir& t) {
  std::vector<ZipEntry> big;
  for (int i = 0; i < 40; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%08x.pkt", 0x2a930000 + i);
    big.push_back({name, packetOf("BIG" + std::to_string(i)) + std::string(256 << 10, static_cast<char>('a' + i % 26))});
  }
  t.write("mail/inbound/00000001.mo0", storedZip(big));
  t.write("mail/inbound/00000002.mo0", storedZip({{"same.pkt", packetOf("ONE")}, {"other.pkt", packetOf("TWO")}}));
  t.write("mail/inbound/00000003.mo0", storedZip({{"same.pkt", packetOf("THREE")}, {"x y.pkt", packetOf("FOUR")}}));
  if (testing::installed("/usr/bin/arj")) {
    fs::copy_file(testing::repoRoot() + "/demo/inbound/00001388.mo2", t.at("mail/inbound/00001388.mo2"));
  }
}

TEST(Unpack, ARunKilledAtAnyMomentThenRunAgainPlacesWhatOneRunPlaces) {
  TempDir clean;
  layOut(clean);
  killedRunInbound(clean);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(unpack(clean).status, 0);
  const auto took = std::chrono::steady_clock::now() - start;
  const std::map<std::string, std::string> want = placedBytes(clean);
  ASSERT_EQ(want.size(), 40u + 4u + (testing::installed("/usr/bin/arj") ? 1u : 0u));

  for (const testing::KillMoment& moment : testing::killMoments(took, 20, 20)) {
    SCOPED_TRACE(moment.name);
    TempDir t;
    layOut(t);
    killedRunInbound(t);
    const ProgramResult killed = testing::killAt(moment, {testing::unpackProgram(), "inbound/*.*"}, t.at("mail"),
                                                 {"TMPDIR=" + t.at("tmp")}, t.at("killed"));
    if (moment.signal == SIGTERM && killed.status == 128 + SIGTERM) {
      // Stopped cleanly: what it placed stays, nothing else of it does.
      std::vector<std::string> names = placed(t);
      EXPECT_TRUE(std::none_of(names.begin(), names.end(), [](const std::string& n) { return n[0] == '.'; }));
      EXPECT_EQ(testing::withoutSanitizerFiles(t.list("tmp")), std::vector<std::string>{});
    }
    const ProgramResult r = unpack(t);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(placedBytes(t), want);
    EXPECT_EQ(testing::withoutSanitizerFiles(t.list("tmp")), std::vector<std::string>{});
  }
}

TEST(Unpack, AToolEndsWithTheUnpackerThatStartedIt) {
  TempDir t;
  layOut(t);
  t.mkdir("bin");
  // An arj that says it started and then waits for ever.
  t.write("bin/arj", "#!/bin/sh\necho $$ > '" + t.at("arj.pid") + "'\nexec sleep 300\n");
  ::chmod(t.at("bin/arj").c_str(), 0755);
  fs::copy_file(testing::repoRoot() + "/demo/inbound/00001388.mo2", t.at("mail/inbound/00001388.mo2"));
  const testing::StartedProgram p = testing::startProgram(
      {testing::unpackProgram(), "inbound/*.*"}, t.at("mail"),
      {"TMPDIR=" + t.at("tmp"), "PATH=" + t.at("bin") + ":/usr/bin:/bin"}, t.at("unpack"));
  // The listing and the extraction both run arj, each writing the file anew: it is read
  // once, whole.
  std::string said;
  for (int i = 0; i < 500 && said.find('\n') == std::string::npos; ++i) {
    if (t.exists("arj.pid")) said = t.read("arj.pid");
    if (said.find('\n') == std::string::npos) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(t.exists("arj.pid"));
  ASSERT_NE(said.find('\n'), std::string::npos) << said;
  const pid_t arj = std::stoi(said);
  ::kill(p.pid, SIGKILL);
  testing::finishProgram(p);
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    gone = ::kill(arj, 0) != 0;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone) << "the tool outlived the unpacker";
  EXPECT_EQ(t.list("tmp").size(), 1u);  // its private directory, which the next run removes
  const ProgramResult r = unpack(t, {"PATH=/usr/bin:/bin"});
  EXPECT_EQ(t.list("tmp"), std::vector<std::string>{});
  EXPECT_EQ(r.status, testing::installed("/usr/bin/arj") ? 0 : 1) << r.err;
}


// Three bundles of one packet each.
void threeBundles(const TempDir& t, const std::string& dir) {
  for (int i = 1; i <= 3; ++i) {
    t.write(dir + "/0000000" + std::to_string(i) + ".mo0", storedZip({{"p" + std::to_string(i) + ".pkt", packetOf("A")}}));
  }
}

// The processes that `pid` started and that still run (not zombies).
std::vector<pid_t> childrenOf(pid_t pid) {
  std::vector<pid_t> children;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "children");
    for (pid_t c; in >> c;) children.push_back(c);
  }
  return children;
}

bool running(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// The unpacker's reader processes: its children that run the unpacker's own program.
std::vector<pid_t> readersOf(pid_t unpacker) {
  const fs::path program = fs::canonical(fs::path(testing::unpackProgram()).parent_path() / "pelna-unpack-reader");
  std::vector<pid_t> readers;
  for (pid_t c : childrenOf(unpacker)) {
    std::error_code ec;
    if (fs::read_symlink("/proc/" + std::to_string(c) + "/exe", ec) == program) readers.push_back(c);
  }
  return readers;
}

// An arj that writes its process id into t/arj.COMMAND (arj.v for the listing, arj.e for
// the extraction, which run at once) and waits until t/go exists, then fails (exit status
// 3, an error to arj): the unpacker is held in the middle of its run, its readers started,
// for as long as the test likes.
void stallingArj(const TempDir& t) {
  t.mkdir("bin");
  t.write("bin/arj", "#!/bin/sh\necho $$ > '" + t.at("arj.") + "'\"$1\"\nwhile [ ! -e '" + t.at("go") +
                         "' ]; do sleep 0.01; done\nexit 3\n");
  ::chmod(t.at("bin/arj").c_str(), 0755);
  fs::copy_file(testing::repoRoot() + "/demo/inbound/00001388.mo2", t.at("mail/inbound/00001388.mo2"));
}

// Starts pelna-unpack on t's inbound with the stalling arj first on PATH, and waits until
// both arj processes run (so that no child of the unpacker is still on its way to become
// one); the unpacker's process.
testing::StartedProgram startStalled(const TempDir& t, const std::vector<std::string>& env = {}) {
  std::vector<std::string> full{"TMPDIR=" + t.at("tmp"), "PATH=" + t.at("bin") + ":/usr/bin:/bin"};
  full.insert(full.end(), env.begin(), env.end());
  const testing::StartedProgram p =
      testing::startProgram({testing::unpackProgram(), "inbound/*.*"}, t.at("mail"), full, t.at("unpack"));
  const auto written = [&](const std::string& name) { return t.exists(name) && t.read(name).find('\n') != std::string::npos; };
  for (int i = 0; i < 1000 && !(written("arj.v") && written("arj.e")); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return p;
}

TEST(Unpack, ReadersHoldOnlyTheirChannelKeepTheirMemoryLimitAndEndWithTheRun) {
  const struct {
    const char* name;
    int signal;
  } rows[] = {{"stopped by SIGTERM", SIGTERM}, {"killed outright", SIGKILL}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir t;
    layOut(t);
    stallingArj(t);
    threeBundles(t, "mail/inbound");
    // One reader thread, whose reader reads the ZIPs and lives on while the thread holds the
    // ARJ bundle (a reader ends with its thread).
    const testing::StartedProgram p = startStalled(t, {"PELNA_UNPACK_MEMORY_MB=256"});
    ASSERT_TRUE(t.exists("arj.v") && t.exists("arj.e"));
    // The three ZIPs placed (before the stalled ARJ bundle): their reader runs, between
    // bundles, and a reader holds a bundle only while it reads it.
    for (int i = 0; i < 1000 && !(t.exists("mail/p1.pkt") && t.exists("mail/p2.pkt") && t.exists("mail/p3.pkt")); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::vector<pid_t> readers = readersOf(p.pid);
    EXPECT_FALSE(readers.empty()) << "the ZIP bundles were read by reader processes";
    ASSERT_TRUE(t.exists("mail/p3.pkt")) << "the ZIPs before the ARJ bundle were placed";
    // What this test's own process holds open, which a program it starts may inherit
    // (the test runner's descriptors): nothing of the unpacker's.
    std::set<std::string> outside;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      outside.insert(fs::read_symlink(e.path(), ec).string());
    }
    for (pid_t r : readers) {
      const std::string proc = "/proc/" + std::to_string(r);
      // A reader sets its memory limit as it starts (which under a sanitizer takes a
      // while): until then it holds only what it was started with.
      std::string space;
      for (int i = 0; i < 1000 && (space.empty() || space.find("unlimited") != std::string::npos); ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream limits(proc + "/limits");
        for (std::string line; std::getline(limits, line);) {
          if (line.starts_with("Max address space")) space = line;
        }
      }
      EXPECT_NE(space, "");
      EXPECT_EQ(space.find("unlimited"), std::string::npos) << space;
      for (const auto& e : fs::directory_iterator(proc + "/fd")) {
        const std::string fd = e.path().filename().string();
        std::error_code ec;
        const std::string target = fs::read_symlink(e.path(), ec).string();
        if (fd == "0" || fd == "3") {
          EXPECT_TRUE(target.starts_with("socket:")) << "descriptor " << fd << ": " << target;
        } else if (fd != "1" && fd != "2") {
          EXPECT_EQ(outside.count(target), 1u) << "descriptor " << fd << " of a reader: " << target
                                               << " (no lock, token, bundle, stage file or other channel)";
        }
      }
    }
    ::kill(p.pid, row.signal);
    const ProgramResult r = testing::finishProgram(p);
    EXPECT_EQ(r.status, 128 + row.signal) << r.err;
    for (pid_t reader : readers) {
      bool gone = false;
      for (int i = 0; i < 500 && !gone; ++i) {
        gone = !running(reader);
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      EXPECT_TRUE(gone) << "reader " << reader << " outlived the unpacker";
    }
  }
}

TEST(Unpack, AReaderKilledBetweenBundlesIsStartedAgainForTheNext) {
  TempDir t;
  layOut(t);
  stallingArj(t);
  // One reader thread: a ZIP bundle, which starts its reader; the ARJ bundle, held; then
  // another ZIP bundle, which that thread's reader reads once it is started again.
  t.write("mail/inbound/00001000.mo0", storedZip({{"z.pkt", packetOf("Z")}}));
  t.write("mail/inbound/00002000.mo0", storedZip({{"a.pkt", packetOf("A")}}));
  const testing::StartedProgram p = startStalled(t, {"PELNA_UNPACK_MEMORY_MB=256"});
  ASSERT_TRUE(t.exists("arj.v") && t.exists("arj.e"));
  const std::vector<pid_t> readers = readersOf(p.pid);
  ASSERT_EQ(readers.size(), 1u);
  ::kill(readers[0], SIGKILL);
  for (int i = 0; i < 500 && running(readers[0]); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  t.write("go", "");
  const ProgramResult r = testing::finishProgram(p);
  EXPECT_EQ(r.status, 1) << r.err;  // the held ARJ bundle fails; the ZIP does not
  EXPECT_NE(r.err.find("00001388.mo2: not unpacked"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("00002000.mo0"), std::string::npos) << r.err;
  EXPECT_EQ(placed(t), (std::vector<std::string>{"a.pkt", "z.pkt"}));
  EXPECT_EQ(t.read("mail/a.pkt"), packetOf("A"));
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

TEST(Unpack, ARunInAnotherPidNamespaceKeepsItsPrivateDirectory) {
  if (testing::runProgram({"/usr/bin/unshare", "--pid", "--fork", "/bin/true"}, "/").status != 0 &&
      testing::runProgram({"/usr/bin/unshare", "--user", "--map-root-user", "--pid", "--fork", "/bin/true"}, "/").status != 0) {
    GTEST_SKIP() << "no PID namespace can be made here";
  }
  const bool asRoot = testing::runProgram({"/usr/bin/unshare", "--pid", "--fork", "/bin/true"}, "/").status == 0;
  TempDir t;
  layOut(t);
  t.mkdir("other");
  t.mkdir("other/inbound");
  t.mkdir("bin");
  // An arj that lists one packet, writes it, says so, and waits for the word to end.
  t.write("bin/arj", "#!/bin/sh\ncase \"$1\" in\nv) echo '001) a.pkt' ;;\ne) echo packet > a.pkt; : > '" +
                         t.at("started") + "'\n  while [ ! -e '" + t.at("go") + "' ]; do sleep 0.01; done ;;\nesac\n");
  ::chmod(t.at("bin/arj").c_str(), 0755);
  t.write("mail/inbound/00000001.mo0", std::string("\x60\xea", 2) + std::string(100, 'x'));
  // And a ZIP, for a reader process of an unpacker that is the namespace's first process.
  t.write("mail/inbound/00000002.mo0", storedZip({{"b.pkt", packetOf("B")}}));
  std::vector<std::string> argv{"/usr/bin/unshare"};
  if (!asRoot) argv.insert(argv.end(), {"--user", "--map-root-user"});
  argv.insert(argv.end(), {"--pid", "--fork", testing::unpackProgram(), "inbound/*.*"});
  const testing::StartedProgram inside = testing::startProgram(
      argv, t.at("mail"), {"TMPDIR=" + t.at("tmp"), "PATH=" + t.at("bin") + ":/usr/bin:/bin"}, t.at("inside"));
  for (int i = 0; i < 3000 && !t.exists("started"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(t.exists("started")) << "the run in the namespace did not reach its tool";
  ASSERT_EQ(t.list("tmp").size(), 1u);
  // A run outside, in another mail directory, sharing TMPDIR: its cleanup leaves the
  // private directory that the run inside holds.
  const ProgramResult outside =
      testing::runProgram({testing::unpackProgram(), "inbound/*.*"}, t.at("other"), {"TMPDIR=" + t.at("tmp")});
  EXPECT_EQ(outside.status, 0) << outside.err;
  EXPECT_EQ(t.list("tmp").size(), 1u);
  t.write("go", "");
  const ProgramResult r = testing::finishProgram(inside);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(placed(t), (std::vector<std::string>{"a.pkt", "b.pkt"}));
  EXPECT_EQ(t.list("tmp"), std::vector<std::string>{});
}

TEST(Unpack, TwoAtOnceInOneMailDirectoryPlaceWhatOnePlaces) {
  TempDir one, two;
  layOut(one);
  layOut(two);
  manyBundles(one, 40);
  manyBundles(two, 40);
  ASSERT_EQ(unpack(one, {"PELNA_UNPACK_LIMIT_MB=1024"}).status, 1);
  const std::vector<std::string> env{"TMPDIR=" + two.at("tmp")};
  const testing::StartedProgram a =
      testing::startProgram({testing::unpackProgram(), "inbound/*.*"}, two.at("mail"), env, two.at("a"));
  const testing::StartedProgram b =
      testing::startProgram({testing::unpackProgram(), "inbound/*.*"}, two.at("mail"), env, two.at("b"));
  const ProgramResult ra = testing::finishProgram(a), rb = testing::finishProgram(b);
  EXPECT_EQ(ra.status, 1);
  EXPECT_EQ(rb.status, 1);
  // One after the other: the second finds the first's journal, deletes its packets (their
  // bundles are here) and places them again.
  EXPECT_EQ(placedBytes(two), placedBytes(one));
  EXPECT_EQ(journalNames(two), journalNames(one));
}

TEST(Unpack, ASecondUnpackerWaitsForTheLockOrSaysWhy) {
  TempDir t;
  layOut(t);
  t.write("mail/inbound/2a93cf00.pkt", kPacket);
  t.write("mail/pelna.lck", "");
  const int held = ::open(t.at("mail/pelna.lck").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const ProgramResult refused = unpack(t, {"PELNA_LOCK_WAIT=0"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("pelna-unpack: another run still holds " + t.at("mail") +
                             "/pelna.lck after 0 s (PELNA_LOCK_WAIT); nothing unpacked\n"),
            std::string::npos) << refused.err;
  EXPECT_EQ(placed(t), std::vector<std::string>{});
  // Without a bound on the wait, it waits and then does its job.
  // Told of a descriptor that is not the lock (a program between pelna and it), it says so.
  const testing::StartedProgram waiting = testing::startProgram(
      {testing::unpackProgram(), "inbound/*.*"}, t.at("mail"), {"TMPDIR=" + t.at("tmp"), "PELNA_LOCK_FD=2"}, t.at("waiting"));
  for (int i = 0; i < 3000 && t.read("waiting.err").find("unpack command") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(t.read("waiting.err"),
            "pelna-unpack: another run works in " + t.at("mail") + " (it holds pelna.lck); waiting for it to end\n"
            "pelna-unpack: pelna's lock did not reach it (PELNA_LOCK_FD): pelna hands it to pelna-unpack alone, so make "
            "pelna-unpack itself the unpack command, not a program that starts it\n");
  EXPECT_EQ(placed(t), std::vector<std::string>{});
  ::close(held);
  const ProgramResult r = testing::finishProgram(waiting);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(placed(t), std::vector<std::string>{"2a93cf00.pkt"});
}

}  // namespace
}  // namespace pelna
