#include "scan/packet_deletion.h"

#include <map>

#include "dos/failure.h"
#include "dos/text_functions.h"
#include "maildir/listing.h"

namespace pelna {

std::vector<std::string> deleteListedPackets(FileSystem& files, const std::vector<Text>& packets,
                                             const std::vector<bool>& staying) {
  // By upper-case name, as the listing names them; two files may answer to one name.
  std::multimap<std::string, std::string> present;
  for (std::string& identity : files.match(maildir::kPacketPattern)) {
    present.emplace(upperCase(identity.substr(identity.rfind('/') + 1)), std::move(identity));
  }
  std::vector<std::string> refused;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    if (i < staying.size() && staying[i]) continue;
    const auto found = present.find(upperCase(packets[i]));
    if (found == present.end()) continue;
    const std::string identity = found->second;
    present.erase(found);
    try {
      files.remove(identity);
    } catch (const Failure& failure) {
      refused.push_back(packets[i] + " (" + failure.where + ")");
    }
  }
  return refused;
}

}  // namespace pelna
