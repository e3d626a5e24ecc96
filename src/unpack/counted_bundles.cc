#include "unpack/counted_bundles.h"

#include <algorithm>

#include "dos/failure.h"
#include "maildir/journal_line.h"
#include "maildir/names.h"
#include "unpack/disk_files.h"

namespace pelna::unpack {

void CountedBundles::add(const std::string& key) {
  const auto [at, added] = keys_.try_emplace(maildir::bundleIdentity(key));
  Counted& counted = at->second;
  const std::size_t packets = maildir::packetsCountedIn(key);
  if (added) {
    counted = {std::string(maildir::wholeBundleKey(key)), packets};
  } else if (counted.packets != 0 && (packets == 0 || packets > counted.packets)) {
    counted.packets = packets;  // counted whole, or further
  }
}

bool CountedBundles::has(const std::string& key) const {
  const auto at = keys_.find(maildir::bundleIdentity(key));
  return at != keys_.end() && at->second.packets == 0;
}

std::size_t CountedBundles::packetsCounted(const std::string& key) const {
  const auto at = keys_.find(maildir::bundleIdentity(key));
  return at == keys_.end() ? 0 : at->second.packets;
}

void CountedBundles::load() {
  if (const auto bytes = readWholeFile(files_, maildir::kCountedRecord)) {
    for (const std::string& k : maildir::keysIn(*bytes)) add(k);
  }
  for (const std::string& name : maildir::countedJournalNames()) {
    const auto journal = readWholeFile(files_, name);
    if (!journal) continue;
    for (const std::string& k : maildir::keysIn(*journal)) add(k);
    folded_.push_back(name);
  }
}

void CountedBundles::keepFolded() {
  if (folded_.empty()) return;
  save();
  // One that stays is folded in again by the next run, to the same keys.
  for (const std::string& name : folded_) tidyAway(files_, name);
  folded_.clear();
}

void CountedBundles::keepOnly(const std::unordered_set<std::string>& inbound,
                              const std::unordered_set<std::string>& setAside) {
  std::unordered_set<std::string> here;
  for (const std::string& k : inbound) here.insert(maildir::bundleIdentity(k));
  const std::size_t before = keys_.size();
  std::erase_if(keys_, [&](const auto& entry) {
    return here.count(entry.first) == 0 &&
           setAside.count(std::string(maildir::bundleKeyStemOf(entry.second.key))) == 0;
  });
  if (keys_.size() != before) save();
}

void CountedBundles::save() {
  if (keys_.empty()) {
    removeIfThere(files_, maildir::kCountedRecord);
    return;
  }
  std::vector<std::string> sorted;
  for (const auto& [identity, counted] : keys_) {
    sorted.push_back(counted.packets == 0 ? counted.key : maildir::partBundleKey(counted.key, counted.packets));
  }
  std::sort(sorted.begin(), sorted.end());
  std::string text;
  for (const std::string& k : sorted) text.append(k).append("\n");
  tidyAway(files_, maildir::kCountedRecordDraft);
  try {
    const std::unique_ptr<PlatformFile> draft = files_.createNew(maildir::kCountedRecordDraft);
    draft->write(text.data(), text.size());
    draft->sync();
    draft->close();
    files_.renameOver(maildir::kCountedRecordDraft, maildir::kCountedRecord);
  } catch (const Failure& failure) {
    // The record stays as it was; a draft that stays is removed by the next save.
    tidyAway(files_, maildir::kCountedRecordDraft);
    raiseAgain(failure, std::string("cannot write ") + maildir::kCountedRecord + ": " + failureWords(failure));
  }
}

}  // namespace pelna::unpack
