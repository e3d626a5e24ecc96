// pelna-unpack past its byte bound, on the real binaries: bundles read ahead and measured
// are settled as one bundle after the other would be (same placements, same lines), and a
// bundle refused at the bound does not end its reader.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testing/stored_zip.h"
#include "testing/test_support.h"
#include "testing/tosser.h"
#include "testing/unpack_runs.h"

namespace pelna {
namespace {

namespace fs = std::filesystem;
using testing::kUser;
using testing::packedMessage;
using testing::packet;
using testing::ProgramResult;
using testing::TempDir;

using testing::journalNames;
using testing::layOut;
using testing::placedBytes;
using testing::unpack;

// A packet of one message in `area`, padded to about `bytes`.
std::string packetOf(const std::string& area, std::size_t bytes) {
  std::string text = "AREA:" + area + "\r";
  while (text.size() < bytes) text += "hola a todos, hoy hace sol en la playa\r";
  return packet({packedMessage(kUser, text)});
}

// Bundle `i` of `sizes` (KiB of its one packet; 0: a bundle of `dropped` entries that are
// not packets, then a small packet) into t's inbound as a stored ZIP.
void writeBundles(const TempDir& t, const std::vector<std::size_t>& sizes, int dropped) {
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    char bundle[64], name[32];
    std::snprintf(bundle, sizeof bundle, "mail/inbound/%08zx.mo0", i + 1);
    std::snprintf(name, sizeof name, "%08zx.pkt", 0x100 + i);
    std::vector<testing::ZipEntry> entries;
    if (sizes[i] == 0) {
      for (int k = 0; k < dropped; ++k) {
        entries.push_back({"note" + std::to_string(k) + ".txt", std::string(40000, 'n')});
        // Between the notes, packets that the bound stops part way.
        if (k % 5 == 4) entries.push_back({std::to_string(k) + name, packetOf("DOS", 300 << 10)});
      }
    }
    entries.push_back({name, packetOf("UNO" + std::to_string(i), std::max<std::size_t>(sizes[i], 1) << 10)});
    t.write(bundle, testing::storedZip(entries));
  }
}

TEST(UnpackBound, PastTheBoundThreadsGiveWhatOneBundleAfterTheOtherGives) {
  // On one core the bundles are read one after the other; on all of them, read ahead,
  // measured once the bound is near and settled in turn. Bundles larger than what is left
  // are refused between smaller ones that still fit; packets past 512 KiB are written by
  // the readers themselves; a bundle of many dropped entries is cut at the bound with its
  // lines up to there.
  const struct {
    const char* name;
    std::vector<std::size_t> sizes;  // KiB of each bundle's packet (0: the dropped entries' bundle)
    const char* limit;
  } rows[] = {
      {"large and small, the bound met early", {900, 700, 1500, 40, 900, 2000, 30, 600, 20, 800, 10, 900, 5, 700, 1}, "4"},
      {"many past the bound, a few small ones fitting after",
       {600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 8, 600, 600, 8, 600, 600, 600, 4, 600, 600, 2}, "6"},
      {"dropped entries cut at the bound", {700, 700, 0, 700, 50, 0, 30, 700, 0, 10}, "3"},
      {"small bundles, all past a tiny bound", {20, 30, 40, 20, 10, 30, 20, 40, 10, 20, 30, 40}, "0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir one, all;
    for (const TempDir* t : {&one, &all}) {
      layOut(*t);
      writeBundles(*t, row.sizes, 30);
    }
    const std::string limit = std::string("PELNA_UNPACK_LIMIT_MB=") + row.limit;
    const ProgramResult a = unpack(one, {limit}, {"/usr/bin/taskset", "-c", "0"});
    const ProgramResult b = unpack(all, {limit});
    EXPECT_EQ(a.status, 1) << a.err;
    EXPECT_EQ(b.status, a.status);
    EXPECT_EQ(b.err, a.err);
    EXPECT_NE(a.err.find("MiB one run may extract"), std::string::npos) << a.err;
    EXPECT_EQ(placedBytes(all), placedBytes(one));
    EXPECT_EQ(journalNames(all), journalNames(one));
  }
}

TEST(UnpackBound, AReadersOwnPacketMeasuredPartWayCountsWhole) {
  // Packets past 512 KiB, which a reader writes into a file of its own, each followed by an
  // entry that is dropped: a bundle read ahead that turns to measuring part way through one
  // of them stops writing its file, and must still count the packet's whole length, or its
  // refusal names a dropped entry that one bundle after the other never reaches.
  const std::size_t sizes[] = {600000, 900000, 1500000};
  const auto lay = [&](const TempDir& t) {
    layOut(t);
    for (std::size_t i = 0; i < 40; ++i) {
      std::vector<testing::ZipEntry> entries;
      for (std::size_t k = 0; k < 3; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "%08zx.pkt", i * 3 + k);
        entries.push_back({name, packetOf("UNO", sizes[(i * 7 + k * 5) % 3])});
        entries.push_back({"note" + std::to_string(2 * k + 1) + ".txt", std::string(100, 'n')});
      }
      char bundle[64];
      std::snprintf(bundle, sizeof bundle, "mail/inbound/%08zx.mo%zu", 0x3000000 + i, i % 10);
      t.write(bundle, testing::storedZip(entries));
    }
  };
  TempDir one;
  lay(one);
  const ProgramResult a = unpack(one, {"PELNA_UNPACK_LIMIT_MB=10"}, {"/usr/bin/taskset", "-c", "0"});
  EXPECT_EQ(a.status, 1) << a.err;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    TempDir all;
    lay(all);
    const ProgramResult b = unpack(all, {"PELNA_UNPACK_LIMIT_MB=10"});
    EXPECT_EQ(b.status, a.status);
    EXPECT_EQ(b.err, a.err);
    EXPECT_EQ(placedBytes(all), placedBytes(one));
  }
}

TEST(UnpackBound, PastThePacketBoundThreadsGiveWhatOneBundleAfterTheOtherGives) {
  // 995 packets lie in the mail directory: five more may be placed. Bundles of one packet,
  // and those of notes with several, are placed whole, in part or refused as one after
  // the other would be.
  TempDir one, all;
  for (const TempDir* t : {&one, &all}) {
    layOut(*t);
    for (int i = 0; i < 995; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "mail/%08x.pkt", 0x7000 + i);
      t->write(name, "");
    }
    writeBundles(*t, {10, 20, 0, 10, 30, 10, 0, 20, 10, 10, 40, 10, 10, 20}, 12);
  }
  const ProgramResult a = unpack(one, {}, {"/usr/bin/taskset", "-c", "0"});
  const ProgramResult b = unpack(all, {});
  EXPECT_EQ(a.status, 1) << a.err;
  EXPECT_EQ(b.status, a.status);
  // The lines name each run's own directory.
  const auto without = [](std::string err, const std::string& dir) {
    for (std::size_t at; (at = err.find(dir)) != std::string::npos;) err.replace(at, dir.size(), "MAIL");
    return err;
  };
  EXPECT_EQ(without(b.err, all.at("mail")), without(a.err, one.at("mail")));
  EXPECT_NE(a.err.find("it would place more than the 1000 packets one pass counts (with the 995 in "),
            std::string::npos) << a.err;
  EXPECT_EQ(placedBytes(all), placedBytes(one));
  EXPECT_EQ(journalNames(all), journalNames(one));
}

TEST(UnpackBound, TheDroppedEntriesOfABundleCutAtTheBoundAreThoseBeforeTheCut) {
  // The bound is met part way through the bundle of notes: the notes before that point are
  // named (twenty, then how many more), none after it, whether it was read ahead or not.
  TempDir t;
  layOut(t);
  writeBundles(t, {1500, 0, 10}, 100);
  const ProgramResult r = unpack(t, {"PELNA_UNPACK_LIMIT_MB=4"});
  EXPECT_EQ(r.status, 1) << r.err;
  const std::string bundle = "pelna-unpack: inbound/00000002.mo0: ";
  // 1500 KiB placed: 2.5 MiB left, so that the packets of 300 KiB between the notes fit
  // eight times (the block of each 4 KiB), the ninth, after note 44, passing.
  for (int k = 0; k < 20; ++k) {
    EXPECT_NE(r.err.find(bundle + "dropped note" + std::to_string(k) + ".txt: not a packet\n"), std::string::npos)
        << r.err;
  }
  EXPECT_EQ(r.err.find("note20.txt"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(bundle + "and 25 more entries dropped\n" + bundle +
                       "not unpacked: it would extract more than the 4 MiB one run may extract (PELNA_UNPACK_LIMIT_MB)\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(placedBytes(t).size(), 2u) << "the first bundle's packet and the last's";
}

TEST(UnpackBound, ABundleRefusedAtTheBoundDoesNotEndItsReader) {
  // 24 bundles of 600 KiB over a bound of 3 MiB: most are refused, each after part of it is
  // read or measured. A reader is started once for each reader thread (at most 10 here:
  // four, and one for every 2 MiB of bundles), never again for a refusal.
  TempDir t;
  layOut(t);
  writeBundles(t, std::vector<std::size_t>(24, 600), 0);
  t.mkdir("bin");
  fs::copy_file(testing::unpackProgram(), t.at("bin/pelna-unpack"));
  const std::string reader = fs::path(testing::unpackProgram()).parent_path() / "pelna-unpack-reader";
  t.write("bin/pelna-unpack-reader", "#!/bin/sh\necho started >> '" + t.at("starts") + "'\nexec '" + reader + "' \"$@\"\n");
  fs::permissions(t.at("bin/pelna-unpack-reader"), fs::perms::owner_all);
  const ProgramResult r = unpack(t, {"PELNA_UNPACK_LIMIT_MB=3"}, {}, t.at("bin/pelna-unpack"));
  EXPECT_EQ(r.status, 1) << r.err;
  std::size_t refused = 0;
  for (std::size_t at = 0; (at = r.err.find("MiB one run may extract", at)) != std::string::npos; ++at) ++refused;
  EXPECT_GE(refused, 18u) << r.err;
  const std::string starts = t.read("starts");
  EXPECT_LE(std::count(starts.begin(), starts.end(), '\n'), 10) << r.err;
  EXPECT_EQ(placedBytes(t).size(), 24 - refused);
}

}  // namespace
}  // namespace pelna
