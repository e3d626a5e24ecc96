#include "unpack/counted_bundles.h"

#include <algorithm>

#include "dos/failure.h"
#include "maildir/journal_line.h"
#include "maildir/names.h"
#include "platform/system_error.h"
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

bool CountedBundles::add(std::string_view key) {
  const auto [at, added] = keys_.try_emplace(shaOf(key));
  const std::size_t packets = maildir::packetsCountedIn(key);
  if (added) {
    // The map's key is a view of the SHA-256 in the key it keeps, not of the caller's:
    // the node is taken out and put back under it, which moves no string.
    auto node = keys_.extract(at);
    node.mapped() = {std::string(maildir::wholeBundleKey(key)), packets};
    node.key() = shaOf(node.mapped().key);
    keys_.insert(std::move(node));
    return true;
  }
  Counted& counted = at->second;
  if (sizeOf(counted.key) != sizeOf(key)) return false;  // another bundle of the same hash: none is made
  if (counted.packets != 0 && (packets == 0 || packets > counted.packets)) {
    counted.packets = packets;  // counted whole, or further
    return true;
  }
  return false;
}

void CountedBundles::forget(std::string_view key) {
  const auto at = keys_.find(shaOf(key));
  if (at != keys_.end() && sizeOf(at->second.key) == sizeOf(key)) keys_.erase(at);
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

std::string_view CountedBundles::knownKey(const std::string& name, const std::string& listed) const {
  if (listed.empty()) return {};
  const auto at = readFiles_.find(name);
  return at == readFiles_.end() || at->second.listed != listed ? std::string_view() : std::string_view(at->second.key);
}

void CountedBundles::noteRead(const std::string& name, const std::string& listed, const std::string& key) {
  if (listed.empty() || key.empty() || name.find_first_of("\t\r\n") != std::string::npos) return;
  ReadFile& file = readFiles_[name];
  if (file.listed != listed || file.key != key) file = {listed, key, false, false};
  file.noted = true;
}

std::string CountedBundles::cacheLine(const std::string& name, const ReadFile& file) const {
  return "@\t" + file.key + "\t" + file.listed + "\t" + name + "\n";
}

void CountedBundles::readLine(std::string_view line) {
  // A key (the last field of a journal's line, as keysIn takes it), a key forgotten, or
  // the file a key was read from; any other line is dead.
  ++lines_;
  if (line.size() > 2 && line[0] == '@' && line[1] == '\t') {
    const std::size_t keyEnd = line.find('\t', 2);
    const std::size_t listedEnd = keyEnd == std::string_view::npos ? keyEnd : line.find('\t', keyEnd + 1);
    if (listedEnd == std::string_view::npos) return;
    const std::string_view key = line.substr(2, keyEnd - 2);
    if (!maildir::isBundleKey(key) || key.find('+') != std::string_view::npos) return;
    readFiles_[std::string(line.substr(listedEnd + 1))] = {
        std::string(line.substr(keyEnd + 1, listedEnd - keyEnd - 1)), std::string(key), false, true};
  } else if (!line.empty() && line[0] == '-') {
    if (maildir::isBundleKey(line.substr(1))) forget(line.substr(1));
  } else {
    const std::size_t tab = line.rfind('\t');
    const std::string_view key = tab == std::string_view::npos ? line : line.substr(tab + 1);
    if (maildir::isBundleKey(key)) add(key);
  }
}

void CountedBundles::readRecord() {
  // Read a block at a time, its ended lines taken as they come: the record of a hub's
  // years is never held whole. A line that does not end is no line of it.
  std::unique_ptr<PlatformFile> file;
  FileFacts facts;
  const std::string name = maildir::kCountedRecord;
  try {
    file = files_.openExisting(name);
    if (!file) return;
    facts = file->facts();
  } catch (const Failure& failure) {
    throw Failure(failure.failureNumber, "cannot read " + name + ": " + failureCause(failure), failure.systemError);
  }
  if (!facts.regular) raiseFailure(kPathFileAccessError, name + " is not a regular file");
  std::string buffer(64 * 1024, '\0');
  std::string carried;  // the start of a line the last block did not end
  std::uint64_t at = 0;
  char last = '\n';
  try {
    for (;;) {
      const std::size_t n = file->readAt(at, buffer.data(), buffer.size());
      if (n == 0) break;
      at += n;
      last = buffer[n - 1];
      std::string_view block(buffer.data(), n);
      if (!carried.empty()) {
        const std::size_t end = block.find('\n');
        if (end == std::string_view::npos) {
          carried.append(block);
          continue;
        }
        carried.append(block.substr(0, end));
        readLine(carried);
        carried.clear();
        block.remove_prefix(end + 1);
      }
      for (std::size_t end; (end = block.find('\n')) != std::string_view::npos; block.remove_prefix(end + 1)) {
        readLine(block.substr(0, end));
      }
      carried.assign(block);
    }
  } catch (const Failure& failure) {
    if (failure.systemError == 0) throw;
    throw Failure(failure.failureNumber, "cannot read " + name + ": " + failureCause(failure), failure.systemError);
  }
  length_ = at;
  endsLine_ = last == '\n';
}

void CountedBundles::load() {
  readRecord();
  for (const std::string& name : maildir::countedJournalNames()) {
    const auto journal = readWholeFile(files_, name);
    if (!journal) continue;
    for (const std::string& k : maildir::keysIn(*journal)) {
      if (add(k)) {
        foldedNew_.append(k).append("\n");
        ++foldedLines_;
      }
    }
    folded_.push_back(name);
  }
}

void CountedBundles::keepFolded() {
  if (folded_.empty()) return;
  if (foldedLines_ > 0) write(foldedNew_, foldedLines_);
  foldedNew_.clear();
  foldedLines_ = 0;
  // One that stays is folded in again by the next run, to the same keys.
  for (const std::string& name : folded_) tidyAway(files_, name);
  folded_.clear();
}

void CountedBundles::keepOnly(const std::unordered_set<std::string>& inbound,
                              const std::unordered_set<std::string>& setAside) {
  std::unordered_map<std::string_view, std::string_view> here;  // SHA-256 -> size
  for (const std::string& k : inbound) here.emplace(shaOf(k), sizeOf(k));
  std::string added;
  std::size_t addedLines = 0;
  std::erase_if(keys_, [&](const auto& entry) {
    const auto at = here.find(entry.first);
    if (at != here.end() && at->second == sizeOf(entry.second.key)) return false;
    if (setAside.count(std::string(maildir::bundleKeyStemOf(entry.second.key))) != 0) return false;
    added.append("-").append(entry.second.key).append("\n");
    ++addedLines;
    return true;
  });
  // The files this run did not note are gone, or other files now: their lines are dead.
  // Only the files of bundles counted whole are kept: the others are read all the same.
  std::erase_if(readFiles_, [&](const auto& entry) { return !entry.second.noted || counted(entry.second.key) != kWhole; });
  for (auto& [name, file] : readFiles_) {
    if (file.written) continue;
    added += cacheLine(name, file);
    ++addedLines;
  }
  if (addedLines > 0 || (keys_.empty() && readFiles_.empty() && lines_ > 0)) write(added, addedLines);
}

void CountedBundles::write(const std::string& added, std::size_t addedLines) {
  const std::size_t living = keys_.size() + readFiles_.size();
  // Appended when the record stays mostly living lines and what is added is shorter than
  // it; else written whole, which costs what it holds.
  if (living == 0 || lines_ + addedLines > 2 * living || addedLines >= lines_) {
    save();
  } else {
    append(added);
    lines_ += addedLines;
  }
  for (auto& entry : readFiles_) entry.second.written = true;
}

void CountedBundles::append(const std::string& text) {
  const std::string bytes = endsLine_ ? text : "\n" + text;
  std::unique_ptr<PlatformFile> record;
  try {
    record = files_.openForAppending(maildir::kCountedRecord);
    record->write(bytes.data(), bytes.size());
    record->sync();
    record->close();
  } catch (const Failure& failure) {
    // What was appended of it is cut back where that can be; a line it cut short is no line.
    if (record) {
      try {
        record->truncate(length_);
        record->close();
      } catch (const Failure&) {
      }
    }
    raiseAgain(failure, std::string("cannot write ") + maildir::kCountedRecord + ": " + failureCause(failure));
  }
  length_ += bytes.size();
  endsLine_ = true;
}

void CountedBundles::save() {
  if (keys_.empty() && readFiles_.empty()) {
    removeIfThere(files_, maildir::kCountedRecord);
    lines_ = length_ = 0;
    endsLine_ = true;
    return;
  }
  std::vector<std::string> sorted;
  for (const auto& [identity, counted] : keys_) {
    sorted.push_back(counted.packets == 0 ? counted.key : maildir::partBundleKey(counted.key, counted.packets));
  }
  std::sort(sorted.begin(), sorted.end());
  std::string text;
  for (const std::string& k : sorted) text.append(k).append("\n");
  std::vector<std::string> names;
  for (const auto& entry : readFiles_) names.push_back(entry.first);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) text += cacheLine(name, readFiles_.at(name));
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
    raiseAgain(failure, std::string("cannot write ") + maildir::kCountedRecord + ": " + failureCause(failure));
  }
  lines_ = sorted.size() + names.size();
  length_ = text.size();
  endsLine_ = true;
}

}  // namespace pelna::unpack
