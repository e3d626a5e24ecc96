#include "unpack/counted_bundles.h"

#include <algorithm>

#include "dos/failure.h"
#include "maildir/journal_line.h"
#include "maildir/names.h"
#include "unpack/disk_files.h"

namespace pelna::unpack {

namespace {

// A key's SHA-256 and size, as views of it.
std::string_view shaOf(std::string_view key) {
  key = maildir::wholeBundleKey(key);
  return key.substr(key.rfind(':') + 1);
}
std::string_view sizeOf(std::string_view key) { return key.substr(0, key.find(':')); }

}  // namespace

void CountedBundles::add(const std::string& key) {
  const auto [at, added] = keys_.try_emplace(std::string(shaOf(key)));
  Counted& counted = at->second;
  const std::size_t packets = maildir::packetsCountedIn(key);
  if (added) {
    counted = {std::string(maildir::wholeBundleKey(key)), packets};
  } else if (sizeOf(counted.key) != sizeOf(key)) {
    return;  // another bundle of the same hash: none is made
  } else if (counted.packets != 0 && (packets == 0 || packets > counted.packets)) {
    counted.packets = packets;  // counted whole, or further
  }
}

std::size_t CountedBundles::counted(std::string_view key) const {
  const auto at = keys_.find(shaOf(key));
  if (at == keys_.end() || sizeOf(at->second.key) != sizeOf(key)) return 0;
  return at->second.packets == 0 ? kWhole : at->second.packets;
}

bool CountedBundles::has(const std::string& key) const { return counted(key) == kWhole; }

std::size_t CountedBundles::packetsCounted(const std::string& key) const {
  const std::size_t n = counted(key);
  return n == kWhole ? 0 : n;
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
  std::unordered_map<std::string_view, std::string_view> here;  // SHA-256 -> size
  for (const std::string& k : inbound) here.emplace(shaOf(k), sizeOf(k));
  const std::size_t before = keys_.size();
  std::erase_if(keys_, [&](const auto& entry) {
    const auto at = here.find(entry.first);
    if (at != here.end() && at->second == sizeOf(entry.second.key)) return false;
    return setAside.count(std::string(maildir::bundleKeyStemOf(entry.second.key))) == 0;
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
