// Journal bytes and a directory in, what a replay would delete out: every deletion must be
// of a line that names, in full, a plain packet name, the identity of the regular file of
// that name and the key of a bundle that is in the inbound; nothing else is ever deleted.
//
// The input: a first byte that lays out the directory (which of the names below are there,
// which of them regular), a second that says which keys are in the inbound, then the
// journal's bytes.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "unpack/bundle_key.h"
#include "unpack/journal.h"
#include "unpack/mail_names.h"

namespace {

const char* const kNames[] = {"a.pkt", "b.pkt", "p0000001.pkt", "x y.pkt"};
const char* const kIdentities[] = {"1:10:5.5", "2:10:5.5", "3:0:0.0", "4:4:4.4"};

std::string keyNumber(int n) { return "10:5.5:" + std::string(64, static_cast<char>('a' + n)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const unsigned layout = data[0], inbound = data[1];
  const std::string_view journal(reinterpret_cast<const char*>(data) + 2, size - 2);
  std::map<std::string, pelna::unpack::EntryFacts> dir;
  for (int i = 0; i < 4; ++i) {
    if ((layout >> i) & 1U) dir[kNames[i]] = {((layout >> (i + 4)) & 1U) == 0, kIdentities[i]};
  }
  std::set<std::string> here;
  for (int i = 0; i < 6; ++i) {
    if ((inbound >> i) & 1U) here.insert(keyNumber(i));
  }
  const auto look = [&](const std::string& name) -> std::optional<pelna::unpack::EntryFacts> {
    const auto it = dir.find(name);
    if (it == dir.end()) return std::nullopt;
    return it->second;
  };
  const pelna::unpack::ReplayPlan plan =
      pelna::unpack::planReplay(journal, look, [&](const std::string& key) { return here.count(key) != 0; });

  std::set<std::string> lines;
  std::size_t start = 0, count = 0;
  while (start < journal.size()) {
    const std::size_t end = journal.find('\n', start);
    if (end == std::string_view::npos) break;
    lines.insert(std::string(journal.substr(start, end - start)));
    start = end + 1;
    ++count;
  }
  for (const pelna::unpack::ListedPacket& p : plan.remove) {
    FUZZ_CHECK(pelna::unpack::isPlainPacketName(p.name));
    const auto it = dir.find(p.name);
    FUZZ_CHECK(it != dir.end() && it->second.regular && it->second.identity == p.identity);
    bool listed = false;
    for (const std::string& key : here) listed = listed || lines.count(p.name + "\t" + p.identity + "\t" + key) != 0;
    FUZZ_CHECK(listed);
  }
  FUZZ_CHECK(plan.remove.size() + static_cast<std::size_t>(plan.kept + plan.notOurs) + plan.ignored.size() <=
             count + 1);
  return 0;
}
