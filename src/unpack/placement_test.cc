/*
 * Runs the placement, the journal's replay and the counted record on an in-memory file system
 * whose `beforeChange` hook is called ahead of each change and may throw to stop it. A thrown
 * Killed is no Failure, so the placement's rollback does not catch it and the directory stays as a
 * kill leaves it; a raised Failure does set the rollback going. MailDir joins the two halves of a
 * crash test: `place` is the run that ended, `nextRun` the start of the one after. The tests then
 * compare the names left, their bytes and the whole text said.
 */
#include "unpack/placement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <unordered_set>

#include "dos/failure.h"
#include "maildir/journal_line.h"
#include "maildir/names.h"
#include "maildir/private_names.h"
#include "testing/memory_platform.h"
#include "unpack/bundle_key.h"
#include "unpack/disk_files.h"

namespace pelna::unpack {
namespace {

// Ends a run at a change of the disk, as a kill would: nothing after it is done, nothing is
// cleaned up.
struct Killed {};

const std::string kBundle = "inbound/0000abcd.mo0";
const std::string kStageA = maildir::stageName("0123456789abcdef", "000000000000000a");
const std::string kStageB = maildir::stageName("0123456789abcdef", "000000000000000b");

// A mail directory on the in-memory file system: one bundle in the inbound, whose two
// packets a.pkt and b.pkt its reading leaves in stage files.
struct MailDir {
  testing::MemoryFileSystem files;
  // All messages run together in one string, so a comparison checks their order and that nothing
  // more was said.
  std::string said;
  std::function<void(const std::string&)> say = [this](const std::string& line) { said += line; };
  // The key the placement writes in the journal. A test may change it before `place`, to play a
  // bundle whose key was another at that time.
  std::string key;

  MailDir() {
    files.put(kBundle, "a bundle's bytes");
    // Computed while the bundle exists, so that it can still be used after a test removes the
    // bundle.
    key = bundleKey(files, kBundle);
  }

  // Places the bundle's packets as a run does, with `changes` watching every change; a
  // Killed it throws ends the run there.
  void place(const std::function<void(const std::string&, const std::string&)>& changes = nullptr) {
    // The stage files are laid out before the hook is set: it is there to watch what the placement
    // does, not the setting up.
    files.put(kStageA, "packet A");
    files.put(kStageB, "packet B");
    files.beforeChange = changes;
    std::unordered_set<std::string> existing;
    // NameCounter wants the names in lower case. They are read once, here, so a file that appears
    // later is met only when the rename is refused.
    for (const std::string& name : directoryNames(files)) existing.insert(lower(name));
    NameCounter counter(std::move(existing));
    Journal journal(files);
    BundleResult r;
    // No descriptor is given, so the packets take the path of named stage files: renamed to their
    // place, not linked.
    r.packets = {{kStageA, "a.pkt"}, {kStageB, "b.pkt"}};
    try {
      // Qualified, because plain `place` would find this member function instead.
      unpack::place(files, r, key, counter, journal);
    } catch (const Killed&) {
    }
    // Cleared also after a kill, or the hook would go on to act on the next run's changes.
    files.beforeChange = nullptr;
  }

  // The next run's start: the record loaded, the journal settled against the inbound.
  void nextRun() {
    std::vector<Item> items;
    // Whether the bundle is listed decides the fate of its packets: still here, they are removed
    // and it is unpacked again; gone, they are kept.
    if (files.has(kBundle)) items.push_back({kBundle, "", files.get(kBundle).size()});
    CountedBundles counted(files);
    // The order of a run's start: the counted journal is folded into the record first, then the
    // journal of the run that ended early is settled.
    counted.load();
    counted.keepFolded();
    settleJournal(files, items, say);
  }

  // The mail directory's files, without the inbound.
  std::vector<std::string> left() {
    std::vector<std::string> names = files.list(".");
    // The file system lists the directory in upper case, though the bundle's path was put in lower
    // case.
    std::erase(names, "INBOUND");
    return names;
  }

  static std::string lower(std::string s) {
    // The cast matters: std::tolower is undefined for a negative char other than EOF.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
};

// Throws Killed at the `nth` change `call` makes to `name`.
std::function<void(const std::string&, const std::string&)> killAt(const std::string& call, const std::string& name,
                                                                   int nth = 1) {
  // Shared, since std::function copies its target: all copies of the hook count with one counter.
  auto seen = std::make_shared<int>(0);
  return [=](const std::string& c, const std::string& n) {
    // The count goes up only when both call and name match. With "write", the journal and 2, the
    // first line is written and the throw comes before the second.
    if (c == call && n == name && ++*seen == nth) throw Killed{};
  };
}

std::string leftEarly(int removed, int kept) {
  return "pelna-unpack: a run that ended early left " + std::to_string(removed + kept) + " packet(s): " +
         std::to_string(removed) + " removed, their bundles are unpacked again; " + std::to_string(kept) +
         " kept, their bundles are gone\n";
}

std::string notOurs(int n) {
  return "pelna-unpack: pelna.jnl named " + std::to_string(n) + " file(s) that are not the packets it placed; left alone\n";
}

// A key is size, time and SHA-256, joined by colons. These two differ in the hash alone, so they
// name different bundles of the same size and time.
const std::string kKeyA = "10:1700000000.0:" + std::string(64, 'a');
const std::string kKeyB = "10:1700000000.0:" + std::string(64, 'b');

// Each row stops a run at one moment, or changes the directory after it, then starts the next run.
// In the first row the journal lists a.pkt but no such file exists yet: the line is passed over
// without a word, and both stage files stay.
TEST(PlacementWindows, TheNextRunSettlesWhatAnyMomentLeft) {
  const struct {
    const char* name;
    std::function<void(MailDir&)> run;  // the run that ended, and what happened to the directory since
    std::vector<std::string> left;      // after the next run's start
    std::string said;
    std::map<std::string, std::string> bytes;  // of files left
  } rows[] = {
      {"killed after the first line, before its rename",
       [](MailDir& d) { d.place(killAt("rename", "a.pkt")); },
       {kStageA, kStageB},  // the stage files are the cleanup's, which knows their run is gone
       "",
       {}},
      {"killed after the first rename, before the second line",
       [](MailDir& d) { d.place(killAt("write", maildir::kJournal, 2)); },
       {kStageB},
       leftEarly(1, 0),
       {}},
      {"killed after the first rename, and the tosser took the bundle",
       [](MailDir& d) {
         // Stopped when a.pkt is in place and listed, while the second packet is still a stage
         // file without a line.
         d.place(killAt("write", maildir::kJournal, 2));
         // Without the bundle, a.pkt is the one copy of its mail, so the replay must keep it.
         d.files.remove(kBundle);
       },
       {kStageB, "a.pkt"},
       leftEarly(0, 1),
       {{"a.pkt", "packet A"}}},
      {"killed after the last rename, before pelna counted",
       [](MailDir& d) { d.place(); },
       {},
       leftEarly(2, 0),
       {}},
      {"a name taken between the listing and the rename",
       [](MailDir& d) {
         // The hook sees the rename under its target name, after a.pkt was found free and listed.
         // The rename is then refused, and the packet is listed again as p0000001.pkt. The journal
         // ends with three lines: two name our files and are removed, while the one for a.pkt
         // meets another identity and counts as not ours.
         d.place([&](const std::string& call, const std::string& name) {
           if (call == "rename" && name == "a.pkt" && !d.files.has("a.pkt")) d.files.put("a.pkt", "the sysop's");
         });
         // A failed ASSERT returns from this lambda only; the row's remaining checks still run.
         ASSERT_TRUE(d.files.has("p0000001.pkt")) << "the packet takes the next free name";
         EXPECT_EQ(d.files.get("p0000001.pkt"), "packet A");
       },
       {"a.pkt"},
       leftEarly(2, 0) + notOurs(1),
       {{"a.pkt", "the sysop's"}}},
      {"a file replaced under a listed name",
       [](MailDir& d) {
         d.place();
         // The name is still listed, but the new file has another identity, so the replay must not
         // delete it.
         d.files.put("b.pkt", "put there since");
       },
       {"b.pkt"},
       leftEarly(1, 0) + notOurs(1),
       {{"b.pkt", "put there since"}}},
      {"a file replaced under a listed name while the replay deletes",
       [](MailDir& d) {
         d.place();
         // Set after `place`, which clears the hook as it ends. It swaps b.pkt at the moment a.pkt
         // is being deleted, so an identity compared once for all files at the start would be out
         // of date. The swapped file is left, and counted neither as removed nor as not ours.
         d.files.beforeChange = [&](const std::string& call, const std::string& name) {
           if (call == "remove" && name == "a.pkt") d.files.put("b.pkt", "put there since");
         };
       },
       {"b.pkt"},
       leftEarly(1, 0),
       {{"b.pkt", "put there since"}}},
      {"a link put under a listed name",
       [](MailDir& d) {
         d.place();
         d.files.remove("b.pkt");
         // The link stands where our packet was; it is left alone and counted as not ours.
         d.files.links.insert("b.pkt");
       },
       {"b.pkt"},
       leftEarly(1, 0) + notOurs(1),
       {}},
      {"a planted line naming the sysop's packet",
       [](MailDir& d) {
         // Put there before the placement, so its name is among the existing ones and is not given
         // to a packet.
         d.files.put("sysop.pkt", "the sysop's");
         d.place();
         const std::string planted = maildir::journalLine("sysop.pkt", "99:11:0.0", d.key) + "sysop.pkt\t" + d.key + "\n";
         d.files.put(maildir::kJournal, d.files.get(maildir::kJournal) + planted);
       },
       {"sysop.pkt"},
       "pelna-unpack: pelna.jnl: line 4: it is not NAME, IDENTITY and KEY; ignored, nothing done for it\n" +
           leftEarly(2, 0) + notOurs(1),
       {{"sysop.pkt", "the sysop's"}}},
      {"the record half-written, before its rename",
       [](MailDir& d) {
         d.files.put(maildir::kCountedRecord, kKeyA + "\n");
         // A journal already counted, waiting for its key to be folded into the record.
         d.files.put("pelna.jd0", "x.pkt\t1:10:5.5\t" + kKeyB + "\n");
         CountedBundles counted(d.files);
         // The draft's sync comes before its rename over the record, so a kill here must leave the
         // old record whole. The next run folds the same journal in again.
         d.files.beforeChange = killAt("sync", maildir::kCountedRecordDraft);
         counted.load();
         // Also proves that the kill was reached; without it the row would pass on an ordinary
         // fold.
         EXPECT_THROW(counted.keepFolded(), Killed);
         d.files.beforeChange = nullptr;
         EXPECT_EQ(d.files.get(maildir::kCountedRecord), kKeyA + "\n") << "the record stays as it was";
       },
       {maildir::kCountedRecord},
       "",
       {{maildir::kCountedRecord, kKeyA + "\n" + kKeyB + "\n"}}},
      {"the record renamed, the counted journal not yet removed",
       [](MailDir& d) {
         d.files.put(maildir::kCountedRecord, kKeyA + "\n");
         d.files.put("pelna.jd0", "x.pkt\t1:10:5.5\t" + kKeyB + "\n");
         CountedBundles counted(d.files);
         // The record has both keys by now and the journal is still there. The next run folds the
         // second key in once more, and it must not appear twice.
         d.files.beforeChange = killAt("remove", "pelna.jd0");
         counted.load();
         EXPECT_THROW(counted.keepFolded(), Killed);
         d.files.beforeChange = nullptr;
       },
       {maildir::kCountedRecord},
       "",
       {{maildir::kCountedRecord, kKeyA + "\n" + kKeyB + "\n"}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new directory for each row, so nothing one run leaves reaches the next row.
    MailDir d;
    row.run(d);
    d.nextRun();
    EXPECT_EQ(d.left(), row.left);
    EXPECT_EQ(d.said, row.said);
    for (const auto& [name, bytes] : row.bytes) EXPECT_EQ(d.files.get(name), bytes) << name;
  }
}

TEST(Placement, EachPacketIsListedByItsOwnFileBeforeItsRename) {
  MailDir d;
  std::vector<std::string> order;
  d.place([&](const std::string& call, const std::string& name) { order.push_back(call + " " + name); });
  // The journal is opened once, by the append; after that each packet has its line written before
  // its rename. The other order would leave, after a kill in between, a packet that no line names.
  EXPECT_EQ(order, (std::vector<std::string>{"append pelna.jnl", "write pelna.jnl", "rename a.pkt", "write pelna.jnl",
                                             "rename b.pkt"}));
  // Taken after the renames, yet equal to what was written before them: the identity goes with the
  // file to its new name.
  const std::string a = fileIdentity(*d.files.factsOf("a.pkt"));
  const std::string b = fileIdentity(*d.files.factsOf("b.pkt"));
  // Both packets are 8 bytes long, so their size alone could not tell them apart.
  EXPECT_NE(a, b);
  EXPECT_EQ(d.files.get(maildir::kJournal), maildir::journalLine("a.pkt", a, d.key) + maildir::journalLine("b.pkt", b, d.key));
  EXPECT_EQ(d.files.get("a.pkt"), "packet A");
  EXPECT_EQ(d.left(), (std::vector<std::string>{"a.pkt", "b.pkt", maildir::kJournal}));
}

// Here the hook raises a Failure, which the placement catches, undoes and raises again. When the
// rename to b.pkt is refused, a.pkt is already placed and is deleted, and the second stage file is
// deleted with it.
TEST(Placement, APlacementThatFailsLeavesNoneOfTheBundlesPackets) {
  const struct {
    const char* name;
    std::string call, at;
    int nth;
    int error;
    std::string words;
    bool afterAnother;  // an earlier bundle of the run was placed whole first
  } rows[] = {
      {"the second line finds the disk full", "write", maildir::kJournal, 2, ENOSPC, "No space left on device", true},
      {"the second rename is refused", "rename", "b.pkt", 1, EACCES, "Permission denied", true},
      {"the first rename is refused", "rename", "a.pkt", 1, EACCES, "Permission denied", true},
      {"the journal cannot be created", "append", maildir::kJournal, 1, EROFS, "Read-only file system", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testing::MemoryFileSystem files;
    NameCounter counter({});
    // One journal serves all bundles of a run, so undoing one must cut back to where its own lines
    // began, not to the start.
    Journal journal(files);
    std::vector<std::string> kept;
    std::string earlierLines;
    if (row.afterAnother) {
      // An earlier bundle of the run, placed whole: its line stays, and it alone.
      files.put(kStageA, "packet Z");
      // The name is free again once this packet is renamed to z.pkt, and is used anew for the
      // failing bundle.
      BundleResult earlier;
      earlier.packets = {{kStageA, "z.pkt"}};
      place(files, earlier, kKeyB, counter, journal);
      earlierLines = files.get(maildir::kJournal);
      kept = {maildir::kJournal, "z.pkt"};
    }
    files.put(kStageA, "packet A");
    files.put(kStageB, "packet B");
    // Counted from here, so the earlier bundle's changes do not matter: the second write is the
    // line for b.pkt.
    int seen = 0;
    files.beforeChange = [&](const std::string& call, const std::string& name) {
      // Raised for one change only; the deletions and the cut that undo the placement go through.
      if (call == row.call && name == row.at && ++seen == row.nth) raiseSystemFailure(row.error, call + " " + name);
    };
    BundleResult r;
    r.packets = {{kStageA, "a.pkt"}, {kStageB, "b.pkt"}};
    try {
      place(files, r, kKeyA, counter, journal);
      ADD_FAILURE() << "placed";
    } catch (const Failure& failure) {
      // The cause told must be that of the refused change, not of anything met while undoing it.
      EXPECT_EQ(failureCause(failure), row.words);
    }
    files.beforeChange = nullptr;
    // For the journal that could not be created `kept` is empty: not even an empty journal may be
    // there.
    EXPECT_EQ(files.list("."), kept) << "neither a packet nor a stage file stays";
    if (!row.afterAnother) continue;
    EXPECT_EQ(files.get(maildir::kJournal), earlierLines) << "the failed bundle's key is not kept as counted";
    // The run goes on: the next bundle's line follows the earlier one's whole.
    files.put(kStageB, "packet C");
    // Placed with the key of the bundle that failed, through the same journal object. A write
    // position not moved back with the cut would leave a gap before this line.
    BundleResult next;
    next.packets = {{kStageB, "c.pkt"}};
    place(files, next, kKeyA, counter, journal);
    EXPECT_EQ(files.get(maildir::kJournal),
              earlierLines + maildir::journalLine("c.pkt", fileIdentity(*files.factsOf("c.pkt")), kKeyA));
  }
}

TEST(Placement, ALineTheDiskCutShortIsTakenBackWithTheBundle) {
  testing::MemoryFileSystem files;
  files.put(kStageA, "packet A");
  files.put(kStageB, "packet B");
  NameCounter counter({});
  Journal journal(files);
  BundleResult r;
  r.packets = {{kStageA, "a.pkt"}, {kStageB, "b.pkt"}};
  // Room for the first line and half of the second.
  files.diskSpace = static_cast<long long>(maildir::journalLine("a.pkt", "1:8:0.0", kKeyA).size() + 40);
  EXPECT_THROW(place(files, r, kKeyA, counter, journal), Failure);
  // Lifts the limit, once the placement has failed.
  files.diskSpace = -1;
  // Cut back to a mark of 0, the journal is emptied but not deleted, so it is still listed below.
  EXPECT_EQ(files.get(maildir::kJournal), "");
  EXPECT_EQ(files.list("."), std::vector<std::string>{maildir::kJournal});
}

TEST(JournalReplay, WhatKeepsItFromSettlingIsSaidAndTheJournalStays) {
  const struct {
    const char* name;
    std::function<void(testing::MemoryFileSystem&)> lay;
    std::string said;
  } rows[] = {
      {"the journal is a link", [](testing::MemoryFileSystem& f) { f.links.insert(maildir::kJournal); },
       "cannot read pelna.jnl: Too many levels of symbolic links"},
      {"the journal is a directory", [](testing::MemoryFileSystem& f) { f.directories.insert("PELNA.JNL"); },
       "pelna.jnl is not a regular file"},
      {"the journal cannot be removed",
       [](testing::MemoryFileSystem& f) {
         // Even an empty journal, with nothing to settle, has to be removed at the end, and that
         // is what fails here.
         f.put(maildir::kJournal, "");
         f.protectedFiles.insert("PELNA.JNL");
       },
       "cannot remove pelna.jnl: Operation not permitted"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testing::MemoryFileSystem files;
    row.lay(files);
    try {
      // None of the rows has a line to settle, so this answer about the bundles is not what
      // decides them.
      replayJournal(files, [](const std::string& key) { return key == kKeyA; });
      ADD_FAILURE() << "settled";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.where, row.said);
    }
    // Holds for the link and the directory too: the replay refuses them without removing them.
    EXPECT_TRUE(files.factsOf(maildir::kJournal).has_value()) << "the journal stays for the next run";
  }
}

TEST(JournalReplay, APacketThatCannotBeRemovedIsLeftAndTheRestSettled) {
  // Stopping at it would leave the journal, which pelna keeps as counted once its report
  // is whole: the bundle would never be unpacked again, and the mail of the packets deleted
  // before it never counted.
  MailDir d;
  d.place();
  // Protected names are given in upper case, although the packet was placed as a.pkt.
  d.files.protectedFiles.insert("A.PKT");
  std::vector<Item> items{{kBundle, "", d.files.get(kBundle).size()}};
  // False tells the caller that a listed packet is still there, though the rest was settled.
  EXPECT_FALSE(settleJournal(d.files, items, d.say));
  // The packet left in place is in neither figure: the 1 removed is b.pkt.
  EXPECT_EQ(d.said, leftEarly(1, 0) +
                        "pelna-unpack: cannot remove a.pkt: Operation not permitted; left in place, its mail may be "
                        "counted twice\n");
  EXPECT_EQ(d.left(), std::vector<std::string>{"a.pkt"}) << "b.pkt removed, the journal gone";
  EXPECT_EQ(d.files.get("a.pkt"), "packet A");
}

TEST(CountedRecord, ARecordThatCannotBeWrittenStaysAsItWas) {
  testing::MemoryFileSystem files;
  files.put(maildir::kCountedRecord, kKeyA + "\n");
  files.put("pelna.jd0", "x.pkt\t1:10:5.5\t" + kKeyB + "\n");
  // Less than a single key, which takes 80 bytes and a newline, so the new record cannot be
  // written out.
  files.diskSpace = 10;
  CountedBundles counted(files);
  counted.load();
  try {
    counted.keepFolded();
    ADD_FAILURE() << "written";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.where, "cannot write pelna.cnt: No space left on device");
  }
  // The old record is replaced only by a finished draft, so running out of space costs none of its
  // keys.
  EXPECT_EQ(files.get(maildir::kCountedRecord), kKeyA + "\n");
  EXPECT_TRUE(files.has("pelna.jd0")) << "its keys are folded in again by the next run";
  EXPECT_FALSE(files.has(maildir::kCountedRecordDraft));
}

TEST(CountedRecord, KeysOfBundlesGoneAreForgottenAndTheLastTakesTheRecord) {
  testing::MemoryFileSystem files;
  files.put(maildir::kCountedRecord, kKeyA + "\n" + kKeyB + "\n");
  CountedBundles counted(files);
  counted.load();
  EXPECT_TRUE(counted.has(kKeyA) && counted.has(kKeyB));
  // The first set holds the keys of the bundles still here; the first key is not in it and is
  // forgotten.
  counted.keepOnly({kKeyB}, {});
  EXPECT_EQ(files.get(maildir::kCountedRecord), kKeyB + "\n");
  // No bundle is here, but the second set holds the size and time of one set aside, a key without
  // its hash. The second key begins with it and stays.
  counted.keepOnly({}, {"10:1700000000.0:"});
  EXPECT_EQ(files.get(maildir::kCountedRecord), kKeyB + "\n") << "a bundle set aside keeps its key";
  // With no key left the record is deleted, not left empty.
  counted.keepOnly({}, {});
  EXPECT_FALSE(files.has(maildir::kCountedRecord));
}

TEST(CountedRecord, ABundleIsKnownByItsBytesWhateverItsTime) {
  // The record of an earlier version holds the time in its keys: a bundle touched since, or
  // copied without its times, is the one it counted, and its key keeps the text it had.
  const std::string touchedA = "10:1800000000.25:" + std::string(64, 'a');
  // The same hash with another size is taken for another bundle, since both must agree.
  const std::string otherSize = "11:1700000000.0:" + std::string(64, 'a');
  const struct {
    const char* name;
    std::string record;
    std::string key;
    bool counted;
    std::size_t packets;
  } rows[] = {
      {"the same key", kKeyA + "\n", kKeyA, true, 0},
      {"touched", kKeyA + "\n", touchedA, true, 0},
      {"another size", kKeyA + "\n", otherSize, false, 0},
      {"another hash", kKeyA + "\n", kKeyB, false, 0},
      {"counted in part", kKeyA + "+1000\n", touchedA, false, 1000},
      {"in part, then whole", kKeyA + "+1000\n" + touchedA + "\n", kKeyA, true, 0},
      {"in part twice", kKeyA + "+2000\n" + touchedA + "+1000\n", kKeyA, false, 2000},
  };
  // A "+1000" after a key means that 1000 of the bundle's packets were counted, not the whole.
  // Where two lines name one bundle, a whole count wins over a part, and of 2000 and 1000 the
  // larger stands, neither the later nor the sum.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testing::MemoryFileSystem files;
    files.put(maildir::kCountedRecord, row.record);
    CountedBundles counted(files);
    counted.load();
    EXPECT_EQ(counted.has(row.key), row.counted);
    EXPECT_EQ(counted.packetsCounted(row.key), row.packets);
    // Two of the rows have two lines, but under one size and hash, so they make one entry.
    EXPECT_EQ(counted.size(), 1u);
  }
  // A bundle here under another time keeps its key, as it was first written.
  testing::MemoryFileSystem files;
  files.put(maildir::kCountedRecord, kKeyA + "\n" + kKeyB + "+5\n");
  CountedBundles counted(files);
  counted.load();
  // Both bundles are here under other times, so both entries stay, with the text of their old keys
  // and the "+5".
  counted.keepOnly({touchedA, "10:1.0:" + std::string(64, 'b')}, {});
  EXPECT_EQ(files.get(maildir::kCountedRecord), kKeyA + "\n" + kKeyB + "+5\n");
  counted.keepOnly({touchedA}, {});
  EXPECT_EQ(files.get(maildir::kCountedRecord), kKeyA + "\n");
}

TEST(JournalReplay, APacketOfABundleTouchedSinceIsRemovedToBeUnpackedAgain) {
  MailDir d;
  // The size, 16 bytes, and the hash are kept and the time alone is changed. Were the replay to
  // compare whole keys, it would take the bundle for gone and keep its packets, and their mail
  // would be counted twice.
  d.key = "16:1.0:" + d.key.substr(d.key.rfind(':') + 1);  // placed when the bundle had another time
  d.place();
  std::vector<Item> items{{kBundle, "", d.files.get(kBundle).size()}};
  EXPECT_TRUE(settleJournal(d.files, items, d.say));
  EXPECT_EQ(d.said, leftEarly(2, 0));
  EXPECT_EQ(d.left(), std::vector<std::string>{});
}

// The keys K0 ... K(n-1), each of its own SHA-256 (which begins with the hex digit `prefix`).
std::vector<std::string> manyKeys(const std::string& prefix, int n) {
  std::vector<std::string> keys;
  for (int i = 0; i < n; ++i) {
    const std::string digits = std::to_string(i);
    // Padded to 64 digits in all: for "d" and 7 it is a d, 62 zeros and a 7.
    const std::string sha = prefix + std::string(63 - digits.size(), '0') + digits;
    keys.push_back("10:1700000000.0:" + sha);
  }
  return keys;
}

// A pass over a record of 200 keys, 100 of them with the file they were read from: the
// journal of a counted pass folded in, the files noted, the keys of `inbound` kept.
void recordPass(CountedBundles& counted, const std::vector<std::string>& keys, std::size_t inbound) {
  // The order of a run: load, fold, note the files read, and last keep what is here, which drops
  // the rest.
  counted.load();
  counted.keepFolded();
  std::unordered_set<std::string> here;
  for (std::size_t i = 0; i < inbound; ++i) {
    here.insert(keys[i]);
    // Noted for the first 100 only, so that a test can also ask for a file that was never noted.
    if (i < 100) counted.noteRead("inbound/" + std::to_string(i) + ".mo0", std::to_string(i) + ":10:1.0", keys[i]);
  }
  // The keys a test may have folded in from its counted journal. Left out, they would be forgotten
  // at once; where they were never in the record, naming them adds nothing.
  for (const std::string& k : manyKeys("e", 3)) here.insert(k);
  counted.keepOnly(here, {});
}

TEST(CountedRecord, ARecordWhereNothingChangedIsNotWrittenAndKnowsItsFiles) {
  testing::MemoryFileSystem files;
  const std::vector<std::string> keys = manyKeys("d", 200);
  std::string record;
  for (const std::string& k : keys) record += k + "\n";
  files.put(maildir::kCountedRecord, record);
  {
    CountedBundles counted(files);
    recordPass(counted, keys, 200);
  }
  const std::string written = files.get(maildir::kCountedRecord);
  // 200 lines of keys and 100 of files.
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 300) << "its keys and the files they were read from";
  std::vector<std::string> changes;
  files.beforeChange = [&](const std::string& call, const std::string& name) { changes.push_back(call + " " + name); };
  CountedBundles counted(files);
  recordPass(counted, keys, 200);
  // The same keys and the same files a second time must cause no change of the disk at all.
  EXPECT_EQ(changes, std::vector<std::string>{}) << "nothing changed, nothing written";
  EXPECT_EQ(files.get(maildir::kCountedRecord), written);
  EXPECT_EQ(counted.knownKey("inbound/7.mo0", "7:10:1.0"), keys[7]);
  EXPECT_EQ(counted.knownKey("inbound/7.mo0", "7:10:1.1"), "") << "changed since: read again";
  EXPECT_EQ(counted.knownKey("inbound/7.mo0", "8:10:1.0"), "") << "another file under its name";
  // Its key is in the record, but no file was noted for it, so the bundle would have to be read.
  EXPECT_EQ(counted.knownKey("inbound/150.mo0", "150:10:1.0"), "");
  // A few keys forgotten are appended, not the record written again.
  files.beforeChange = nullptr;
  CountedBundles next(files);
  recordPass(next, keys, 180);
  // The old text still stands at the front, so the 20 keys forgotten were recorded behind it.
  EXPECT_EQ(files.get(maildir::kCountedRecord).substr(0, written.size()), written);
  CountedBundles after(files);
  after.load();
  // Loading applies the appended lines: 200 keys less the 20 forgotten.
  EXPECT_EQ(after.size(), 180u);
  EXPECT_FALSE(after.has(keys[190]));
  EXPECT_TRUE(after.has(keys[179]));
}

TEST(CountedRecord, AKillOrAFailureAtEachChangeOfTheRecordLosesNoKey) {
  // Each row: the keys whose bundles stay in the inbound (of 200 in the record, the 3 of
  // the counted journal with them): a few gone, appended; most gone, written whole.
  const struct {
    const char* name;
    std::size_t inbound;
  } rows[] = {{"appended", 180}, {"written whole", 10}, {"every key stays", 200}};
  // With the prefixes "d" and "e" no key of the record equals one of the journal.
  const std::vector<std::string> keys = manyKeys("d", 200);
  const std::vector<std::string> folded = manyKeys("e", 3);
  const auto layOut = [&](testing::MemoryFileSystem& files) {
    std::string record;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      record += keys[i] + "\n";
      // A file's line: the mark, its key, the facts it was read with and its path, with tabs
      // between.
      if (i < 100) record += "@\t" + keys[i] + "\t" + std::to_string(i) + ":10:1.0\tinbound/" + std::to_string(i) + ".mo0\n";
    }
    // Key 199 has no file line after it, so the cut falls in its own line and leaves 51 of 81
    // bytes. That key is lost from the start, hence the limit of 199 below.
    files.put(maildir::kCountedRecord, record.substr(0, record.size() - 30));  // its last line cut short
    std::string journal;
    for (const std::string& k : folded) journal += "x.pkt\t1:10:5.5\t" + k + "\n";
    files.put("pelna.jd0", journal);
  };
  for (const auto& row : rows) {
    for (const bool kill : {true, false}) {
      // The changes a whole pass makes, then a pass ended at each of them.
      int changes = 0;
      {
        testing::MemoryFileSystem files;
        layOut(files);
        // A trial pass on the same layout, only to learn how many changes there are to stop at.
        files.beforeChange = [&](const std::string&, const std::string&) { ++changes; };
        CountedBundles counted(files);
        recordPass(counted, keys, row.inbound);
      }
      // With no changes the loop below would test nothing and still pass.
      ASSERT_GT(changes, 0);
      for (int at = 1; at <= changes; ++at) {
        SCOPED_TRACE(std::string(row.name) + (kill ? ": killed" : ": failing") + " at change " + std::to_string(at));
        testing::MemoryFileSystem files;
        layOut(files);
        int seen = 0;
        files.beforeChange = [&](const std::string& call, const std::string& name) {
          // Stops one change only. After a failure, whatever the pass does to clean up meets no
          // second one.
          if (++seen != at) return;
          if (kill) throw Killed{};
          raiseSystemFailure(EIO, call + " " + name);
        };
        try {
          // Built inside the try block, so it is gone before the next run opens the same files.
          CountedBundles counted(files);
          recordPass(counted, keys, row.inbound);
        } catch (const Killed&) {
        } catch (const Failure&) {
        }
        files.beforeChange = nullptr;
        // The next run knows every bundle still in the inbound, and its record reads whole.
        CountedBundles next(files);
        next.load();
        for (std::size_t i = 0; i < row.inbound && i < 199; ++i) EXPECT_TRUE(next.has(keys[i])) << i;
        // Stopped before the fold was written, the pass leaves these three in the counted journal
        // alone, so loading must find them there as well.
        for (const std::string& k : folded) EXPECT_TRUE(next.has(k));
        // A whole pass over whatever was left must end in the same record, wherever the one before
        // it stopped.
        recordPass(next, keys, row.inbound);
        CountedBundles last(files);
        last.load();
        // The bundles here and the three folded keys: 183, 13 and 202 for the three rows, the last
        // without key 199.
        EXPECT_EQ(last.size(), std::min<std::size_t>(row.inbound, 199) + 3);
        EXPECT_EQ(last.knownKey("inbound/3.mo0", "3:10:1.0"), row.inbound > 3 ? keys[3] : "");
      }
    }
  }
}

}  // namespace
}  // namespace pelna::unpack
