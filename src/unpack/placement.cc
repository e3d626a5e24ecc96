#include "unpack/placement.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "maildir/names.h"
#include "unpack/bundle_key.h"

namespace pelna::unpack {

namespace {

// Names the lines of the journal that a replay ignored: the first kDroppedLines, then how
// many more.
void sayIgnored(const std::vector<std::string>& ignored, const std::function<void(const std::string&)>& say) {
  for (std::size_t i = 0; i < ignored.size() && i < kDroppedLines; ++i) {
    say(std::string("pelna-unpack: ") + maildir::kJournal + ": " + ignored[i] + "; ignored, nothing done for it\n");
  }
  if (ignored.size() > kDroppedLines) {
    say(std::string("pelna-unpack: ") + maildir::kJournal + ": and " + std::to_string(ignored.size() - kDroppedLines) +
        " more lines ignored\n");
  }
}

}  // namespace

bool place(BundleResult& r, const std::string& bundle, NameCounter& counter, Journal& journal, std::string& why) {
  std::vector<std::string> placed;
  std::size_t k = 0;
  for (; k < r.packets.size(); ++k) {
    StagedPacket& p = r.packets[k];
    std::string name = counter.nameFor(p.own);
    // The stage file's identity (its inode, size and time) passes with it to its name: the
    // journal names the placed packet by what only our file has.
    struct stat st {};
    if (!statStage(p, st) || !S_ISREG(st.st_mode)) {
      why = std::strerror(errno);
      break;
    }
    const std::string identity = fileIdentity(st);
    bool done = false;
    while (!done) {
      // Listed first, renamed next: a placed packet is always in the journal, and a line
      // whose rename met a file already there names a file of another identity.
      if (!journal.append(name, identity, bundle)) break;
      // Never over a file already there: a packet of that name that no journal lists is
      // the sysop's own, or one whose bundle is gone; either is counted as it is.
      done = placeStage(p, name);
      if (!done && errno == EEXIST) {
        counter.take(name);
        name = counter.nameFor("");
        continue;
      }
      if (!done) break;
    }
    if (!done) {
      why = std::strerror(errno);
      break;
    }
    placed.push_back(name);
    p.stage.clear();  // renamed away, or an unnamed file now linked: its descriptor closed
    discardStage(p);
  }
  if (k == r.packets.size()) return true;
  for (const std::string& name : placed) ::unlink(name.c_str());
  for (; k < r.packets.size(); ++k) discardStage(r.packets[k]);
  return false;
}

std::vector<std::string> directoryNames() {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(".")) {
    while (const dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
    ::closedir(d);
  }
  return names;
}

bool settleJournal(const std::vector<Item>& items, const std::function<void(const std::string&)>& say) {
  std::string why;
  // The keys of the bundles here, read only when a journal asks for them.
  std::optional<std::unordered_set<std::string>> bundlesHere;
  const auto here = [&](const std::string& key) {
    if (!bundlesHere) {
      bundlesHere.emplace();
      for (const Item& item : items) {
        if (item.problem.empty()) bundlesHere->insert(bundleKey(item.path));
      }
    }
    return bundlesHere->count(key) != 0;
  };
  Replay replay;
  if (!replayJournal(here, replay, why)) {
    say("pelna-unpack: " + why + "\n");
    return false;
  }
  sayIgnored(replay.ignored, say);
  if (replay.removed + replay.kept > 0) {
    say("pelna-unpack: a run that ended early left " + std::to_string(replay.removed + replay.kept) +
        " packet(s): " + std::to_string(replay.removed) + " removed, their bundles are unpacked again; " +
        std::to_string(replay.kept) + " kept, their bundles are gone\n");
  }
  if (replay.notOurs > 0) {
    say(std::string("pelna-unpack: ") + maildir::kJournal + " named " + std::to_string(replay.notOurs) +
        " file(s) that are not the packets it placed; left alone\n");
  }
  return true;
}

bool recordCounted(CountedBundles& counted, const std::vector<Item>& items, const std::vector<std::string>& keys,
                   const std::unordered_set<std::string>& setAside, const std::function<void(const std::string&)>& say) {
  // Every bundle was read: the keys of counted bundles no longer here are forgotten (but
  // not while an inbound directory could not be read: its bundles may still be there).
  if (std::any_of(items.begin(), items.end(), [](const Item& item) { return !item.problem.empty(); })) return true;
  std::unordered_set<std::string> seen;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!keys[i].empty()) seen.insert(keys[i]);
  }
  std::string why;
  if (!counted.keepOnly(seen, setAside, why)) {
    say("pelna-unpack: " + why + "\n");
    return false;
  }
  return true;
}

}  // namespace pelna::unpack
