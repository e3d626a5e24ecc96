#include "unpack/journal.h"

#include "dos/failure.h"
#include "maildir/journal_line.h"
#include "maildir/names.h"
#include "unpack/bundle_key.h"
#include "unpack/disk_files.h"

namespace pelna::unpack {

ReplayPlan planReplay(std::string_view journal, const std::function<std::optional<EntryFacts>(const std::string&)>& look,
                      const std::function<bool(const std::string&)>& here) {
  ReplayPlan plan;
  for (const maildir::JournalLine& line : maildir::journalLines(journal)) {
    if (line.report && line.ignored.empty()) continue;  // pelna's: its report was not given its name
    if (!line.ignored.empty()) {
      plan.ignored.push_back("line " + std::to_string(line.number) + ": " + line.ignored);
      continue;
    }
    const std::optional<EntryFacts> facts = look(line.name);
    if (!facts) continue;  // deleted after it was counted, or never placed
    if (!facts->regular || facts->identity != line.identity) {
      ++plan.notOurs;
      continue;
    }
    if (here(line.key)) {
      plan.remove.push_back({line.name, line.identity});
    } else {
      ++plan.kept;
    }
  }
  return plan;
}

std::optional<EntryFacts> entryFacts(ExactFileSystem& files, const std::string& name) {
  const std::optional<FileFacts> facts = files.factsOf(name);
  if (!facts) return std::nullopt;
  return EntryFacts{facts->regular, fileIdentity(*facts)};
}

Replay replayJournal(ExactFileSystem& files, const std::function<bool(const std::string&)>& here) {
  Replay replay;
  const std::optional<std::string> bytes =
      readWholeFile(files, maildir::kJournal, maildir::kLongestJournal, "any journal of a run");
  if (!bytes) return replay;
  // A packet left in place is counted as it is, and may be counted again with its bundle;
  // stopping here instead would leave a journal that pelna keeps as counted, and the mail
  // of the packets deleted before would never be counted.
  const auto look = [&](const std::string& name) -> std::optional<EntryFacts> {
    try {
      return entryFacts(files, name);
    } catch (const Failure& failure) {
      replay.stuck.push_back("cannot look at " + name + ": " + failureCause(failure));
      return std::nullopt;
    }
  };
  const ReplayPlan plan = planReplay(*bytes, look, here);
  replay.kept += plan.kept;
  replay.notOurs += plan.notOurs;
  replay.ignored = plan.ignored;
  for (const ListedPacket& p : plan.remove) {
    // Looked at once more just before: the rule holds at the moment of the deletion.
    try {
      const std::optional<FileFacts> now = files.factsOf(p.name);
      if (now && now->regular && fileIdentity(*now) == p.identity && files.removeIfUnchanged(p.name, *now)) {
        ++replay.removed;
      }
    } catch (const Failure& failure) {
      replay.stuck.push_back("cannot remove " + p.name + ": " + failureCause(failure));
    }
  }
  removeIfThere(files, maildir::kJournal);
  return replay;
}

void Journal::append(const std::string& name, const std::string& identity, const std::string& bundle) {
  if (!file_) {
    file_ = files_.openForAppending(maildir::kJournal);
    start_ = file_->length();
  }
  const std::string whole = maildir::journalLine(name, identity, bundle);
  file_->write(whole.data(), whole.size());
  written_ += whole.size();
}

void Journal::cutBackTo(std::uint64_t mark) {
  if (!file_) return;
  file_->truncate(mark);
  written_ = mark - start_;
}

}  // namespace pelna::unpack
