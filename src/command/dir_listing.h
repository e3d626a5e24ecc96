#pragma once
// The entry lines of DIR: the directory read once, each matching entry looked at once (by
// several workers when it is large, see CommandSystem::listEntries), and the lines put in
// the 8.3 names' order.

#include <cstddef>
#include <ctime>
#include <string>

#include "dos/dos_name.h"
#include "platform/command_system.h"

namespace pelna::command {

/// What DIR lists of a directory.
struct ListedEntries {
  std::string lines;            ///< the entry lines, each with CR LF, in the order of their 8.3 names
  std::size_t matched = 0;      ///< entries the pattern matched that are there (0: "File not found")
  unsigned long long files = 0;  ///< the listed entries that are not directories
  unsigned long long bytes = 0;  ///< their sizes added up
};

/// The entries of the directory `directory` (its own name, not a DOS one) whose names the
/// 8.3 wildcard `pattern` matches, as DIR lists them: links as what they point at, an entry
/// that cannot be looked at left out. With kEntriesForThreads entries and more it takes up to
/// `maxThreads` workers of `system` (0: up to 8, at most one a core); fails with 76 when the
/// directory cannot be read.
ListedEntries listDirectory(CommandSystem& system, const std::string& directory, const std::string& pattern,
                            std::size_t maxThreads = 0);

/// The start of an entry's line as dirEntryLine writes it: the name's columns, the size (or
/// <DIR>) and the blank before the date.
void appendEntryStart(std::string& out, const ShortName& name, bool directory, unsigned long long size);
/// The date and time that end an entry's line, as dirEntryLine writes them.
void appendEntryDate(std::string& out, std::time_t modified);

/// From how many entries on a listing takes more than one thread.
inline constexpr std::size_t kEntriesForThreads = kEntriesForWorkers;

}  // namespace pelna::command
