/*
 * Matches the listed names against one reading of the directory, removes the matches in a single
 * call, and turns each refusal into a line of text.
 */
#include "scan/packet_deletion.h"

#include <map>

#include "dos/failure.h"
#include "dos/path_parts.h"
#include "dos/text_functions.h"
#include "maildir/listing.h"

namespace pelna {

std::vector<std::string> deleteListedPackets(FileSystem& files, const std::vector<Text>& packets,
                                             const std::vector<bool>& staying) {
  // By upper-case name, as the listing names them; two files may answer to one name.
  std::multimap<std::string, std::string> present;
  for (std::string& identity : files.match(maildir::kPacketPattern)) {
    present.emplace(upperCase(lastPathPart(identity)), std::move(identity));
  }
  std::vector<std::string> identities;
  std::vector<std::size_t> listed;  // each identity's packet in the list
  for (std::size_t i = 0; i < packets.size(); ++i) {
    // Packets past the end of a shorter `staying` count as not staying and are deleted.
    if (i < staying.size() && staying[i]) continue;
    const auto found = present.find(upperCase(packets[i]));
    if (found == present.end()) continue;
    identities.push_back(std::move(found->second));
    listed.push_back(i);
    // A file is claimed once: a name listed twice takes a second file of that name, or is skipped
    // when there is none.
    present.erase(found);
  }
  const std::vector<std::optional<Failure>> failures = files.removeEach(identities);
  std::vector<std::string> refused;
  for (std::size_t k = 0; k < failures.size(); ++k) {
    // `identities` and `listed` grow together, so k leads back to the name as listed.
    if (failures[k]) refused.push_back(packets[listed[k]] + " (" + failures[k]->where + ")");
  }
  return refused;
}

}  // namespace pelna
