#include "unpack/unpacker.h"

#include <time.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <latch>
#include <optional>
#include <thread>
#include <unordered_set>

#include "dos/dos_name.h"
#include "dos/failure.h"
#include "dos/number_text.h"
#include "maildir/journal_line.h"
#include "maildir/packet_names.h"
#include "platform/cores.h"
#include "platform/platform_posix.h"
#include "platform/entry_locks_posix.h"
#include "platform/stage_files.h"
#include "platform/stop_signals_posix.h"
#include "unpack/counted_bundles.h"
#include "unpack/descriptor_budget.h"
#include "unpack/disk_files.h"
#include "unpack/dispatch.h"
#include "unpack/inbound_patterns.h"
#include "unpack/journal.h"
#include "unpack/leftovers.h"
#include "unpack/mail_names.h"
#include "unpack/name_counter.h"
#include "unpack/placement.h"
#include "unpack/reader_plan.h"
#include "unpack/schedule.h"
#include "unpack/stop_signals.h"

namespace pelna::unpack {

namespace {

// The reader threads of a run: made first, set going together once the run may hand out
// bundles (so that none touches pages, and takes the address space's lock, while the
// next is made); a run that ends before they are joined stops its schedule, joins them
// and removes the stage files of what they read.
class ReaderThreads {
 public:
  explicit ReaderThreads(Schedule& schedule) : schedule_(schedule) {}
  ~ReaderThreads() {
    if (!joined_) abandon();
  }
  ReaderThreads(const ReaderThreads&) = delete;
  ReaderThreads& operator=(const ReaderThreads&) = delete;

  /// Makes a thread that runs `work` (which waits with waitToGo before it takes bundles).
  void add(std::function<void()> work) { threads_.emplace_back(std::move(work)); }
  /// Waits until go().
  void waitToGo() { go_.wait(); }
  /// Sets the threads going.
  void go() {
    if (!going_) go_.count_down();
    going_ = true;
  }
  /// Stops the schedule, joins every thread and removes the stage files of what they read.
  void abandon() {
    schedule_.stop();
    go();
    join();
    schedule_.discardUnplaced();
  }
  /// Waits for every thread.
  void join() {
    for (std::thread& t : threads_) {
      if (t.joinable()) t.join();
    }
    joined_ = true;
  }

 private:
  Schedule& schedule_;
  std::vector<std::thread> threads_;
  std::latch go_{1};
  bool going_ = false, joined_ = false;
};

// The block each packet costs whole: the mail directory's file system's, within reason
// (4096 when it does not say).
std::uint64_t blockOf(const std::optional<DirectoryRoom>& room) {
  const std::uint64_t block = room ? room->fragmentBytes : 0;
  return block == 0 ? 4096 : std::clamp<std::uint64_t>(block, 512, 64 << 10);
}

// The packets this run may place, with the mail directory's names `here`, and the reason a
// bundle that would place more is given: what one pass of pelna counts, less the packets
// lying there already, and no more than half the file system's free inodes (where it
// counts them), so that binkd and the tosser can still make their files.
std::pair<std::size_t, std::string> packetBound(const std::vector<std::string>& here, const std::string& directory) {
  std::size_t lying = 0;
  for (const std::string& name : here) lying += maildir::isPacketName(name) ? 1 : 0;
  std::size_t bound = lying >= kPacketsAPass ? 0 : kPacketsAPass - lying;
  std::string reason = "it would place more than the " + std::to_string(kPacketsAPass) + " packets one pass counts";
  if (lying > 0) reason += " (with the " + std::to_string(lying) + " in " + shownPath(directory) + ")";
  if (const auto room = currentDirectoryRoom(); room && room->inodes > 0 && room->freeInodes / 2 < bound) {
    bound = static_cast<std::size_t>(room->freeInodes / 2);
    reason = "it would place more than the " + std::to_string(bound) + " packets that half the free inodes of " +
             shownPath(directory) + " allow";
  }
  return {bound, reason};
}

using Say = std::function<void(const std::string&)>;

// The bundles the patterns name, in the order they are placed, and the key stems of those
// a tosser set aside.
struct Listing {
  std::vector<Item> items;
  std::unordered_set<std::string> setAside;
};

// Lists the bundles of `patterns`. A bundle a tosser set aside keeps its key for keepDays,
// so that the record of a hub whose tosser sets bundles aside does not grow for ever.
Listing listBundles(const std::vector<std::string>& patterns, const RunSettings& given) {
  Listing listing;
  const std::int64_t now = given.now ? given.now() : static_cast<std::int64_t>(::time(nullptr));
  const std::int64_t keptSince = given.keepDays >= static_cast<std::uint64_t>(now / 86400)
                                     ? INT64_MIN
                                     : now - static_cast<std::int64_t>(given.keepDays) * 86400;
  for (const std::string& pattern : patterns) expand(pattern, listing.items, listing.setAside, keptSince);
  if (given.afterListing) given.afterListing();
  return listing;
}

// Takes one step with what earlier passes counted: reading it (the record, with what pelna
// kept of its last pass folded in) or writing the record; false, and said, when it fails.
template <class Step>
bool withCounted(const Step& step, const Say& say) {
  try {
    step();
    return true;
  } catch (const Failure& failure) {
    say("pelna-unpack: " + failure.where + "; nothing unpacked\n");
    return false;
  }
}

// Writes the counted bundles' record once every bundle was read, with the bundles' `keys`
// and the facts of the files they were read from: 0, or 1 (and said) when it cannot be written.
int writeRecord(CountedBundles& counted, const Listing& listing, const std::vector<std::string>& keys,
                const std::vector<std::string>& reads, const Say& say) {
  try {
    recordCounted(counted, listing.items, keys, listing.setAside, reads);
    return 0;
  } catch (const Failure& failure) {
    say("pelna-unpack: " + failure.where + "\n");
    return 1;
  }
}

// Settles what an earlier run left: its journal, then the leftovers no one holds removed.
// The names in the directory after that; nothing, and said, when the journal cannot be
// settled. `status` becomes 1 when the journal was settled short of what it lists.
std::optional<std::vector<std::string>> settleEarlierRun(ExactFileSystem& files, EntryLocks& locks,
                                                         const std::vector<Item>& items,
                                                         const std::string& tmpdir, const Say& say, int& status) {
  try {
    if (!settleJournal(files, items, say)) status = 1;
  } catch (const Failure& failure) {
    say("pelna-unpack: " + failure.where + "\n");
    return std::nullopt;
  }
  std::vector<std::string> names = directoryNames(files);
  removeLeftovers(locks, names, tmpdir);
  return names;
}

// The bundles earlier passes counted whole, and what is left for the readers.
struct Sorted {
  Keys keys;                // of the bundles left alone: their known keys and files' facts
  std::vector<bool> known;  // left alone, counted by earlier passes
  std::size_t toRead = 0;
  std::uint64_t bytesToRead = 0;
};

// Sorts out the bundles that are still the files an earlier pass read and counted whole:
// those are left alone, unread, and the readers are for the others (a hub whose bundles stay
// would otherwise keep them all busy handing out bundles they skip). With `recount`, none.
Sorted sortCounted(const std::vector<Item>& items, const CountedBundles& counted, bool recount) {
  Sorted sorted{Keys(items.size()), std::vector<bool>(items.size(), false), 0, 0};
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!recount && items[i].problem.empty()) {
      const std::string_view key = counted.knownKey(items[i].path, items[i].listed);
      if (!key.empty() && counted.counted(key) == CountedBundles::kWhole) {
        sorted.known[i] = true;
        sorted.keys.of[i] = key;
        sorted.keys.read[i] = items[i].listed;
        continue;
      }
    }
    ++sorted.toRead;
    sorted.bytesToRead += items[i].size;
  }
  return sorted;
}

// The block each packet of the mail directory costs whole, from its file system.
std::uint64_t directoryBlock() {
  return blockOf(currentDirectoryRoom());
}

// Makes the reader threads of `plan`, with a reader process each when the plan has them (not
// started). A thread starts its process early, when the plan says so and the bundle it is
// likely to take first is for libarchive (a reader takes a few ms to load); then it waits to
// go, and reads bundles until the schedule has none left.
void makeReaders(ReaderThreads& readers, std::deque<ReaderProcess>& processes, const ReaderPlan& plan,
                 Schedule& schedule, const std::vector<Item>& items, const RunSettings& settings, Keys& keys,
                 const Earlier& earlier) {
  for (std::size_t t = 0; t < plan.processes; ++t) processes.emplace_back(settings);
  for (std::size_t t = 0; t < plan.threads; ++t) {
    ReaderProcess* process = processes.empty() ? nullptr : &processes[t];
    readers.add([&threads = readers, &s = schedule, &all = items, &run = settings, &k = keys, &e = earlier,
                 n = plan.threads, early = plan.startEarly, t, process] {
      if (process != nullptr && early) startReaderFor(all[t], *process);
      threads.waitToGo();
      reader(s, all, run, k, e, process, n, t);
    });
  }
}

// What placing the bundles came to.
struct Placed {
  std::size_t index = 0;        // the first bundle not placed
  bool failed = false;          // a bundle failed, or was placed in part
  std::size_t countedEarlier = 0;  // bundles left alone as counted by earlier passes
  std::string firstCounted;        // the first of those
};

// Places the bundles' packets as the readers finish them, in the order of the bundles, until
// the schedule has none left or was stopped; each bundle's lines are said as it is placed.
Placed placeBundles(Schedule& schedule, const std::vector<Item>& items, const Keys& keys,
                    const RunSettings& settings, ExactFileSystem& files, NameCounter& counter, Journal& journal,
                    const Say& say) {
  Placed placed;
  while (BundleResult* r = schedule.next(placed.index)) {
    const std::size_t index = placed.index;
    refuseChangedHandOvers(*r, items[index].path);
    for (const std::string& line : r->lines) say(line);
    if (r->countedEarlier && placed.countedEarlier++ == 0) placed.firstCounted = items[index].path;
    if (r->failed) {
      placed.failed = true;
    } else {
      try {
        // A bundle placed in part is listed with the packets counted once this pass is.
        const std::string key =
            r->inPart ? maildir::partBundleKey(keys.of[index], r->skipped + r->packets.size()) : keys.of[index];
        place(files, *r, key, counter, journal);
        if (r->inPart) placed.failed = true;
      } catch (const Failure& failure) {
        say("pelna-unpack: " + shownPath(items[index].path) + ": not unpacked: cannot write its packets into " +
            shownPath(settings.directory) + ": " + failureCause(failure) + "\n");
        placed.failed = true;
      }
    }
    schedule.placed();
  }
  return placed;
}

// Tells the bundles left alone as counted by earlier passes: named one by one only with
// --verbose, else as one line once the run ends (a hub whose bundles stay would otherwise
// write a line for each at every pass).
void tellCountedEarlier(const Placed& placed, bool verbose, const Say& say) {
  if (!verbose && placed.countedEarlier == 1) say(lineAbout(placed.firstCounted, kCountedEarlier));
  if (!verbose && placed.countedEarlier > 1) {
    say("pelna-unpack: " + withSeparators(placed.countedEarlier) +
        " bundles counted by earlier passes, not unpacked again\n");
  }
}

// Ends the reader threads once the placing is done, then their processes together (each
// is waited for as the run ends), and removes the stage files of what was not placed.
void endReaders(ReaderThreads& readers, std::deque<ReaderProcess>& processes, Schedule& schedule) {
  readers.join();
  for (ReaderProcess& p : processes) p.signalEnd();
  schedule.discardUnplaced();
}

// Tells how the run ended and writes the record: the bundles counted by earlier passes, the
// signal that stopped it (128 plus it, the record left as it was), else `status` or 1 when
// the record cannot be written.
int reportRun(const Placed& placed, const StopOnSignals* signals, int status, CountedBundles& counted,
              const Listing& listing, const Keys& keys, bool verbose, const Say& say) {
  tellCountedEarlier(placed, verbose, say);
  if (signals != nullptr && signals->signal() != 0 && placed.index < listing.items.size()) {
    say("pelna-unpack: stopped by signal " + std::to_string(signals->signal()) + "; the bundles from " +
        shownPath(listing.items[placed.index].path) + " on are not unpacked\n");
    return 128 + signals->signal();
  }
  return std::max(status, writeRecord(counted, listing, keys.of, keys.read, say));
}

// A run with no bundle: what earlier passes counted read and kept, the earlier run settled
// and the record written; 1 when one of them fails.
int runWithoutBundles(CountedBundles& counted, ExactFileSystem& files, EntryLocks& locks, const Listing& listing,
                      const std::string& tmpdir, const Say& say) {
  int status = 0;  // a journal settled short of what it lists does not fail a run with no bundle
  if (!withCounted([&] { counted.load(); }, say) || !withCounted([&] { counted.keepFolded(); }, say) ||
      !settleEarlierRun(files, locks, listing.items, tmpdir, say, status)) {
    return 1;
  }
  return writeRecord(counted, listing, {}, {}, say);
}

// Settles in `schedule` the bundles left alone as counted by earlier passes.
void settleKnown(Schedule& schedule, const std::vector<Item>& items, const std::vector<bool>& known, bool verbose) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (known[i]) schedule.settle(i, countedEarlierResult(items[i].path, verbose));
  }
}

// Bounds the packets `schedule` hands out by those lying in the directory, `names`, once
// the earlier run is settled.
void boundByDirectory(Schedule& schedule, const std::vector<std::string>& names, const std::string& directory) {
  auto [packets, reason] = packetBound(names, directory);
  schedule.knownPackets(packets, std::move(reason));
}

// The names the counter gives packets past those in the directory, `names`.
NameCounter counterBeside(const std::vector<std::string>& names) {
  std::unordered_set<std::string> existing;
  for (const std::string& n : names) existing.insert(lowerCase(n));
  return NameCounter(std::move(existing));
}

}  // namespace

std::size_t threadsFor(std::size_t bundles) { return threadsForWork(bundles, kMostUnpackThreads); }

int unpackRun(const std::vector<std::string>& patterns, const RunSettings& given, const Say& say) {
  int status = 0;
  std::string why;
  const Listing listing = listBundles(patterns, given);
  const std::vector<Item>& items = listing.items;
  RunSettings settings = given;
  PosixFileSystem files;
  PosixEntryLocks locks;
  CountedBundles counted(files);
  if (items.empty()) return runWithoutBundles(counted, files, locks, listing, settings.tmpdir, say);

  // What earlier passes counted is read first, so that the readers are planned for the
  // bundles left to read.
  if (!withCounted([&] { counted.load(); }, say)) return 1;
  Sorted sorted = sortCounted(items, counted, settings.recount);
  const ReaderPlan plan = planReaders({sorted.toRead, sorted.bytesToRead, coresThisProcessMayUse(),
                                       settings.maxReaders, !settings.readerProgram.empty()},
                                      runDescriptorBudget());
  // The bound holds on the disk: each packet costs whole blocks and an inode, and no run
  // places more packets than one pass counts. The packets lying in the directory are
  // counted now, and again once the journal is settled (which may remove some): until
  // then, a bundle that would pass the first count waits.
  settings.blockBytes = directoryBlock();
  const std::size_t firstPackets = packetBound(directoryNames(files), settings.directory).first;
  Schedule schedule(items.size(), plan.readAhead, settings.limitMiB << 20, firstPackets, false);
  settleKnown(schedule, items, sorted.known, settings.verbose);
  const Earlier earlier{counted, settings.recount};
  // The threads are made first; they take bundles once the run knows what earlier passes
  // counted and holds its token, while the run writes the record and settles the journal
  // (nothing is placed before that). One reader process for each reader thread, started by
  // the thread for its first bundle for libarchive: a run of bundles for the external tools
  // starts none.
  std::deque<ReaderProcess> processes;
  ReaderThreads readers(schedule);
  makeReaders(readers, processes, plan, schedule, items, settings, sorted.keys, earlier);
  PosixStopSignals stopSignals;
  std::optional<StopOnSignals> signals;
  if (settings.stopOnSignals) signals.emplace(schedule, stopSignals);
  // The token that keeps this run's stage files and directories from other runs' cleanup:
  // taken once a signal would end the run through its cleanup.
  RunToken token(locks);
  if (!token.take(why)) {
    say("pelna-unpack: " + why + "; nothing unpacked\n");
    return 1;
  }
  settings.runId = token.id();
  readers.go();
  std::optional<std::vector<std::string>> names;
  if (!withCounted([&] { counted.keepFolded(); }, say) ||
      !(names = settleEarlierRun(files, locks, items, settings.tmpdir, say, status))) {
    readers.abandon();
    return 1;
  }
  boundByDirectory(schedule, *names, settings.directory);
  NameCounter counter = counterBeside(*names);
  Journal journal(files);
  const Placed placed = placeBundles(schedule, items, sorted.keys, settings, files, counter, journal, say);
  if (placed.failed) status = 1;
  endReaders(readers, processes, schedule);
  return reportRun(placed, signals ? &*signals : nullptr, status, counted, listing, sorted.keys, settings.verbose,
                   say);
}

}  // namespace pelna::unpack
