#include "unpack/unpacker.h"

#include <sys/statvfs.h>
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
#include "unpack/schedule.h"
#include "unpack/stop_signals.h"

namespace pelna::unpack {

namespace {

// Each bundle is read by one thread; past 32 more threads only wait on the disk.
constexpr std::size_t kMostUnpackThreads = 32;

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
std::uint64_t blockOf(const struct statvfs* vfs) {
  const unsigned long block = vfs == nullptr ? 0 : vfs->f_frsize != 0 ? vfs->f_frsize : vfs->f_bsize;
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
  struct statvfs vfs {};
  if (::statvfs(".", &vfs) == 0 && vfs.f_files > 0 && vfs.f_favail / 2 < bound) {
    bound = static_cast<std::size_t>(vfs.f_favail / 2);
    reason = "it would place more than the " + std::to_string(bound) + " packets that half the free inodes of " +
             shownPath(directory) + " allow";
  }
  return {bound, reason};
}


}  // namespace

std::size_t threadsFor(std::size_t bundles) { return threadsForWork(bundles, kMostUnpackThreads); }

int unpackRun(const std::vector<std::string>& patterns, const RunSettings& given,
              const std::function<void(const std::string&)>& say) {
  int status = 0;
  std::string why;
  std::vector<Item> items;
  std::unordered_set<std::string> setAside;
  // A bundle a tosser set aside keeps its key for keepDays, so that the record of a hub
  // whose tosser sets bundles aside does not grow for ever.
  const std::int64_t now = given.now ? given.now() : static_cast<std::int64_t>(::time(nullptr));
  const std::int64_t keptSince =
      given.keepDays >= static_cast<std::uint64_t>(now / 86400) ? INT64_MIN : now - static_cast<std::int64_t>(given.keepDays) * 86400;
  for (const std::string& pattern : patterns) expand(pattern, items, setAside, keptSince);
  if (given.afterListing) given.afterListing();
  RunSettings settings = given;
  PosixFileSystem files;
  PosixEntryLocks locks;
  CountedBundles counted(files);
  // One step with what earlier passes counted: reading it (the record, with what pelna
  // kept of its last pass folded in) or writing the record; false, and said, when it fails.
  const auto counting = [&](const auto& step) {
    try {
      step();
      return true;
    } catch (const Failure& failure) {
      say("pelna-unpack: " + failure.where + "; nothing unpacked\n");
      return false;
    }
  };
  // The counted bundles' record, once every bundle was read: 1 when it cannot be written.
  const auto record = [&](const std::vector<std::string>& keys, const std::vector<std::string>& reads) {
    try {
      recordCounted(counted, items, keys, setAside, reads);
      return 0;
    } catch (const Failure& failure) {
      say("pelna-unpack: " + failure.where + "\n");
      return 1;
    }
  };
  // What an earlier run left: its journal settled, then the leftovers no one holds removed.
  // False when the journal cannot be settled.
  std::vector<std::string> names;
  const auto settle = [&] {
    try {
      if (!settleJournal(files, items, say)) status = 1;
    } catch (const Failure& failure) {
      say("pelna-unpack: " + failure.where + "\n");
      return false;
    }
    names = directoryNames(files);
    removeLeftovers(locks, names, settings.tmpdir);
    return true;
  };
  if (items.empty()) {
    return counting([&] { counted.load(); }) && counting([&] { counted.keepFolded(); }) && settle() ? record({}, {}) : 1;
  }

  // Four readers, and one more for every 2 MiB of bundles or every 200 bundles, whichever
  // gives more: more would cost more to start than they save, and past a few the placing
  // of many small bundles one after the other is what takes the time (the external
  // tools' bundles cost their starts, not their bytes).
  // What earlier passes counted is read first: a bundle that is still the file a pass read
  // and counted is left alone here, unread, and the readers are for the others (a hub
  // whose bundles stay would otherwise keep them all busy handing out bundles they skip).
  if (!counting([&] { counted.load(); })) return 1;
  Keys keys(items.size());
  std::vector<bool> known(items.size(), false);
  std::size_t toRead = 0;
  std::uint64_t inboundBytes = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!settings.recount && items[i].problem.empty()) {
      const std::string_view key = counted.knownKey(items[i].path, items[i].listed);
      if (!key.empty() && counted.counted(key) == CountedBundles::kWhole) {
        known[i] = true;
        keys.of[i] = key;
        keys.read[i] = items[i].listed;
        continue;
      }
    }
    ++toRead;
    inboundBytes += items[i].size;
  }
  const std::uint64_t wanted = std::max<std::uint64_t>({4, 1 + inboundBytes / (2 << 20), toRead / 200});
  std::size_t threads = toRead == 0 ? 0 : std::min<std::uint64_t>(threadsFor(toRead), wanted);
  if (settings.maxReaders > 0) threads = std::min(threads, settings.maxReaders);
  // Each reader holds its channel, its bundle and a tool's descriptors: the budget's readers.
  threads = std::min(threads, runDescriptorBudget().readers);
  // The bound holds on the disk: each packet costs whole blocks and an inode, and no run
  // places more packets than one pass counts. The packets lying in the directory are
  // counted now, and again once the journal is settled (which may remove some): until
  // then, a bundle that would pass the first count waits.
  {
    struct statvfs vfs {};
    settings.blockBytes = blockOf(::statvfs(".", &vfs) == 0 ? &vfs : nullptr);
  }
  const std::size_t firstPackets = packetBound(directoryNames(files), settings.directory).first;
  Schedule schedule(items.size(), std::max<std::size_t>(4 * threads, 64), settings.limitMiB << 20, firstPackets,
                    false);
  // One reader process for each reader thread, started by the thread for its first bundle
  // for libarchive: a run of bundles for the external tools starts none.
  std::deque<ReaderProcess> processes;
  if (!settings.readerProgram.empty()) {
    for (std::size_t t = 0; t < threads; ++t) processes.emplace_back(settings);
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!known[i]) continue;
    schedule.settle(i, countedEarlierResult(items[i].path, settings.verbose));
  }
  const Earlier earlier{counted, settings.recount};
  // The threads are made first, and each starts its reader when the bundle it is likely to
  // take first is for libarchive (a reader takes a few ms to load); they take bundles once
  // the run knows what earlier passes counted and holds its token, while the run writes
  // the record and settles the journal (nothing is placed before that).
  // Starting a reader takes a few descriptors for a moment: under a low limit, readers are
  // started one thread at a time as before, once the run holds what it needs.
  const bool startEarly = threads <= runDescriptorBudget().earlyStarts;
  ReaderThreads readers(schedule);
  for (std::size_t t = 0; t < threads; ++t) {
    ReaderProcess* process = processes.empty() ? nullptr : &processes[t];
    readers.add([&, t, process] {
      if (process != nullptr && startEarly) startReaderFor(items[t], *process);
      readers.waitToGo();
      reader(schedule, items, settings, keys, earlier, process, threads, t);
    });
  }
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
  if (!counting([&] { counted.keepFolded(); }) || !settle()) {
    readers.abandon();
    return 1;
  }
  {
    auto [packets, reason] = packetBound(names, settings.directory);
    schedule.knownPackets(packets, std::move(reason));
  }
  std::unordered_set<std::string> existing;
  for (const std::string& n : names) existing.insert(lowerCase(n));
  NameCounter counter(std::move(existing));
  Journal journal(files);
  std::size_t index = 0;
  // The bundles left alone as counted by earlier passes: named one by one only with
  // --verbose, else told as one line once the run ends (a hub whose bundles stay would
  // otherwise write a line for each at every pass).
  std::size_t countedEarlier = 0;
  std::string firstCounted;
  while (BundleResult* r = schedule.next(index)) {
    refuseChangedHandOvers(*r, items[index].path);
    for (const std::string& line : r->lines) say(line);
    if (r->countedEarlier && countedEarlier++ == 0) firstCounted = items[index].path;
    if (r->failed) {
      status = 1;
    } else {
      try {
        // A bundle placed in part is listed with the packets counted once this pass is.
        const std::string key =
            r->inPart ? maildir::partBundleKey(keys.of[index], r->skipped + r->packets.size()) : keys.of[index];
        place(files, *r, key, counter, journal);
        if (r->inPart) status = 1;
      } catch (const Failure& failure) {
        say("pelna-unpack: " + shownPath(items[index].path) + ": not unpacked: cannot write its packets into " +
            shownPath(settings.directory) + ": " + failureCause(failure) + "\n");
        status = 1;
      }
    }
    schedule.placed();
  }
  readers.join();
  // The readers end together; each is waited for as the run ends.
  for (ReaderProcess& p : processes) p.signalEnd();
  schedule.discardUnplaced();
  if (!settings.verbose && countedEarlier == 1) say(lineAbout(firstCounted, kCountedEarlier));
  if (!settings.verbose && countedEarlier > 1) {
    say("pelna-unpack: " + withSeparators(countedEarlier) + " bundles counted by earlier passes, not unpacked again\n");
  }
  if (signals && signals->signal() != 0 && index < items.size()) {
    say("pelna-unpack: stopped by signal " + std::to_string(signals->signal()) +
        "; the bundles from " + shownPath(items[index].path) + " on are not unpacked\n");
    return 128 + signals->signal();
  }
  return std::max(status, record(keys.of, keys.read));
}

}  // namespace pelna::unpack
