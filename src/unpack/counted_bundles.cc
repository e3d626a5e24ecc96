#include "unpack/counted_bundles.h"

#include <algorithm>

#include "dos/failure.h"
#include "maildir/journal_line.h"
#include "maildir/names.h"
#include "unpack/disk_files.h"

namespace pelna::unpack {

void CountedBundles::load() {
  if (const auto bytes = readWholeFile(files_, maildir::kCountedRecord)) {
    for (std::string& k : maildir::keysIn(*bytes)) keys_.insert(std::move(k));
  }
  for (const std::string& name : maildir::countedJournalNames()) {
    const auto journal = readWholeFile(files_, name);
    if (!journal) continue;
    for (std::string& k : maildir::keysIn(*journal)) keys_.insert(std::move(k));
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
  const std::size_t before = keys_.size();
  std::erase_if(keys_, [&](const std::string& k) {
    return inbound.count(k) == 0 && setAside.count(k.substr(0, k.rfind(':') + 1)) == 0;
  });
  if (keys_.size() != before) save();
}

void CountedBundles::save() {
  if (keys_.empty()) {
    removeIfThere(files_, maildir::kCountedRecord);
    return;
  }
  std::vector<std::string> sorted(keys_.begin(), keys_.end());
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
