/*
 * Matches a command line by its text and changes the in-memory files accordingly.
 */
#include "testing/dos_commands.h"

#include "command/interpreter.h"
#include "dos/dos_name.h"
#include "dos/failure.h"
#include "dos/path_parts.h"
#include "maildir/names.h"

namespace pelna::testing {

void actOutDosCommand(MemoryFileSystem& files, const std::string& line) {
  if (line.rfind("DIR ", 0) == 0) {
    // For "DIR *.PKT >X" the " >" is at 9, so 5 characters are taken: "*.PKT".
    const std::string pattern = line.substr(4, line.find(" >") - 4);
    std::string listing = " Volume in drive C has no label\r\n Directory of C:\\\r\n\r\n";
    std::vector<std::string> names;
    try {
      names = files.match(pattern);
    } catch (const Failure&) {
      // `names` stays empty after a failure, so the listing is still finished and stored.
      listing += "Path not found\r\n";
    }
    for (const std::string& name : names) {
      listing += command::dirEntryLine({lastPathPart(name), false, 1234, 0}) + "\r\n";
    }
    // The totals line is fixed text, whatever number of entries matched.
    listing += "        1 file(s)          1,234 bytes\r\n";
    files.put(lowerCase(maildir::kListingFile), listing);
  } else if (line == "DEL *.PKT") {
    for (const std::string& name : files.match("*.PKT")) files.remove(name);
  }
}

}  // namespace pelna::testing
