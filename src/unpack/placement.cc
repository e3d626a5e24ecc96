#include "unpack/placement.h"

#include <algorithm>
#include <cerrno>
#include <optional>

#include "dos/failure.h"
#include "maildir/journal_line.h"
#include "maildir/names.h"
#include "unpack/bundle_key.h"
#include "unpack/disk_files.h"

namespace pelna::unpack {

namespace {

// Says the first kDroppedLines of `lines`, each between `before` and `after`, then how many
// more there were in `more` (given their number).
void sayAtMost(const std::vector<std::string>& lines, const std::string& before, const std::string& after,
               const std::function<std::string(std::size_t)>& more, const std::function<void(const std::string&)>& say) {
  for (std::size_t i = 0; i < lines.size() && i < kDroppedLines; ++i) say(before + lines[i] + after);
  if (lines.size() > kDroppedLines) say(more(lines.size() - kDroppedLines));
}

}  // namespace

void place(ExactFileSystem& files, BundleResult& r, const std::string& bundle, NameCounter& counter, Journal& journal) {
  std::vector<std::string> placed;
  std::size_t k = 0;
  const std::uint64_t mark = journal.end();
  try {
    for (; k < r.packets.size(); ++k) {
      StagedPacket& p = r.packets[k];
      std::string name = counter.nameFor(p.own);
      // The stage file's identity (its inode, size and time) passes with it to its name: the
      // journal names the placed packet by what only our file has.
      const std::optional<FileFacts> facts = p.fd >= 0 ? unnamedStageFacts(p) : files.factsOf(p.stage);
      const std::string where = "placing " + (p.fd >= 0 ? name : p.stage);
      if (!facts) raiseSystemFailure(ENOENT, where);
      if (!facts->regular) raiseFailure(kPathFileAccessError, where);
      const std::string identity = fileIdentity(*facts);
      // Listed first, renamed next: a placed packet is always in the journal, and a line
      // whose rename met a file already there names a file of another identity.
      journal.append(name, identity, bundle);
      // Never over a file already there: a packet of that name that no journal lists is
      // the sysop's own, or one whose bundle is gone; either is counted as it is.
      while (!(p.fd >= 0 ? linkUnnamedStage(p, name) : files.renameNoReplace(p.stage, name))) {
        counter.take(name);
        name = counter.nameFor("");
        journal.append(name, identity, bundle);
      }
      placed.push_back(name);
      p.stage.clear();  // renamed away, or an unnamed file now linked: its descriptor closed
      discardStage(p);
    }
  } catch (const Failure&) {
    // None of the bundle's packets stays, where they can be taken back, and neither do its
    // lines: a journal kept as counted must not hold the key of a bundle that was not, or
    // the next pass would leave it alone as counted. The failure told is the one that
    // stopped the placement, or else the one that kept the lines from being taken back.
    for (const std::string& name : placed) tidyAway(files, name);
    for (; k < r.packets.size(); ++k) {
      if (r.packets[k].fd >= 0) {
        discardStage(r.packets[k]);
      } else {
        tidyAway(files, r.packets[k].stage);
      }
    }
    journal.cutBackTo(mark);
    throw;
  }
}

std::vector<std::string> directoryNames(ExactFileSystem& files) {
  try {
    return files.list(".");
  } catch (const Failure&) {
    return {};
  }
}

bool settleJournal(ExactFileSystem& files, const std::vector<Item>& items,
                   const std::function<void(const std::string&)>& say) {
  // The bundles here (by their size and SHA-256, whatever their time), read only when a
  // journal asks for them.
  std::optional<std::unordered_set<std::string>> bundlesHere;
  const auto here = [&](const std::string& key) {
    if (!bundlesHere) {
      bundlesHere.emplace();
      for (const Item& item : items) {
        if (item.problem.empty()) bundlesHere->insert(maildir::bundleIdentity(bundleKey(files, item.path)));
      }
    }
    return bundlesHere->count(maildir::bundleIdentity(key)) != 0;
  };
  const Replay replay = replayJournal(files, here);
  const std::string journal = std::string("pelna-unpack: ") + maildir::kJournal;
  sayAtMost(replay.ignored, journal + ": ", "; ignored, nothing done for it\n",
            [&](std::size_t n) { return journal + ": and " + std::to_string(n) + " more lines ignored\n"; }, say);
  if (replay.removed + replay.kept > 0) {
    say("pelna-unpack: a run that ended early left " + std::to_string(replay.removed + replay.kept) +
        " packet(s): " + std::to_string(replay.removed) + " removed, their bundles are unpacked again; " +
        std::to_string(replay.kept) + " kept, their bundles are gone\n");
  }
  if (replay.notOurs > 0) {
    say(std::string("pelna-unpack: ") + maildir::kJournal + " named " + std::to_string(replay.notOurs) +
        " file(s) that are not the packets it placed; left alone\n");
  }
  sayAtMost(replay.stuck, "pelna-unpack: ", "; left in place, its mail may be counted twice\n",
            [](std::size_t n) { return "pelna-unpack: and " + std::to_string(n) + " more packets left in place\n"; }, say);
  return replay.stuck.empty();
}

void recordCounted(CountedBundles& counted, const std::vector<Item>& items, const std::vector<std::string>& keys,
                   const std::unordered_set<std::string>& setAside, const std::vector<std::string>& reads) {
  // Every bundle was read: the keys of counted bundles no longer here are forgotten (but
  // not while an inbound directory could not be read: its bundles may still be there).
  if (std::any_of(items.begin(), items.end(), [](const Item& item) { return !item.problem.empty(); })) return;
  std::unordered_set<std::string> seen;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!keys[i].empty()) seen.insert(keys[i]);
    if (!keys[i].empty() && i < reads.size() && i < items.size()) counted.noteRead(items[i].path, reads[i], keys[i]);
  }
  counted.keepOnly(seen, setAside);
}

}  // namespace pelna::unpack
