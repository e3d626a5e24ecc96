#pragma once
// The names of the files that pelna, pelna-unpack and pelna-command share in the mail
// directory. pelna looks them up ignoring case, as DOS does; the unpacker creates them in
// lower case.

#include <string>
#include <string_view>
#include <vector>

namespace pelna::maildir {

/// The site's configuration, read by pelna and checked by `pelna --check`.
inline constexpr const char* kConfigFile = "PELNA.CFG";
/// Where pelna-command writes the DIR listings that pelna reads.
inline constexpr const char* kListingFile = "PELNA.TMP";
/// The run lock: held by pelna for its run and handed to its own unpacker.
inline constexpr const char* kLockFile = "pelna.lck";
/// The unpacker's journal of the packets it placed (see journal_line.h).
inline constexpr const char* kJournal = "pelna.jnl";
/// The keys of the bundles earlier passes counted, one a line.
inline constexpr const char* kCountedRecord = "pelna.cnt";
/// Where the record is written before it is renamed into place; no 8.3 form, so pelna never
/// sees it, and no stage file's form, so no cleanup takes it.
inline constexpr const char* kCountedRecordDraft = ".pelna-unpack-record";

/// The names pelna gives a journal whose report it has written (`pelna.jd0` to
/// `pelna.jd9`), in the order it tries them.
std::vector<std::string> countedJournalNames();

/// True when `name` is one of countedJournalNames, as written.
bool isCountedJournalName(std::string_view name);

}  // namespace pelna::maildir
