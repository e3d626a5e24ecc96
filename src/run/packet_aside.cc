#include "run/packet_aside.h"

#include <algorithm>
#include <array>

#include "dos/text_functions.h"
#include "maildir/aside_names.h"
#include "scan/walker.h"

namespace pelna {

namespace {

std::string directoryOf(const std::string& identity) {
  const auto slash = identity.rfind('/');
  return slash == std::string::npos ? "" : identity.substr(0, slash + 1);
}

std::string lastPart(const std::string& identity) { return identity.substr(identity.rfind('/') + 1); }

// The names a damaged packet may take, in the order tossers use them.
std::vector<std::string> badNames(const std::string& identity) { return maildir::asideNames(lastPart(identity)); }

// True when the two files hold the same bytes; false too when either cannot be read.
bool sameBytes(DosFileSystem& files, const std::string& one, const std::string& other) {
  try {
    std::string identity;
    const auto a = files.open(one, OpenMode::read, identity);
    const auto b = files.open(other, OpenMode::read, identity);
    const std::uint64_t length = a->length();
    if (b->length() != length) return false;
    std::array<char, 65536> x, y;
    for (std::uint64_t at = 0; at < length;) {
      const std::size_t got = a->readAt(at, x.data(), x.size());
      if (got == 0 || b->readAt(at, y.data(), got) != got || std::char_traits<char>::compare(x.data(), y.data(), got) != 0) {
        return false;
      }
      at += got;
    }
    return true;
  } catch (const Failure&) {
    return false;  // an unreadable .bad is no copy of this packet
  }
}

// What became of a damaged packet: kept under a .bad name, found kept before, or left.
std::string keepDamaged(RunState& run, std::size_t index, const std::string& identity) {
  DosFileSystem& files = run.platform.files;
  const std::string dir = directoryOf(identity);
  const std::vector<std::string> names = badNames(identity);
  // The directory is read once for the names that are taken.
  std::vector<std::string> taken;
  for (const std::string& found : files.match(dir + names.front().substr(0, names.front().size() - 1) + "?")) {
    for (const std::string& name : names) {
      if (upperCase(lastPart(found)) == upperCase(name)) taken.push_back(found);
    }
  }
  for (const std::string& kept : taken) {
    if (sameBytes(files, identity, kept)) return "the same as " + lastPart(kept) + " kept before, deleted with the others";
  }
  run.packetsStaying[index] = true;
  try {
    for (const std::string& name : names) {
      const bool free = std::none_of(taken.begin(), taken.end(),
                                     [&](const std::string& t) { return upperCase(lastPart(t)) == upperCase(name); });
      if (free && files.renameUnlessTaken(identity, name)) return "kept as " + name;
    }
    // Its own names are all taken: the next numbered name, so that it is never left to be
    // counted again on every pass.
    long next = 0;
    for (const std::string& found : files.match(dir + maildir::kNumberedAsidePattern)) {
      next = std::max(next, maildir::numberOfAsideName(lastPart(found)) + 1);
    }
    for (; next < maildir::kNumberedAsideNames; ++next) {
      const std::string name = maildir::numberedAsideName(next);
      if (files.renameUnlessTaken(identity, name)) return "kept as " + name;
    }
  } catch (const Failure& refused) {
    return "cannot be renamed (" + refused.where + "), left as it is";
  }
  return "left as it is, every .bad name is taken";
}

std::string messages(long n) { return std::to_string(n) + (n == 1 ? " message" : " messages"); }

}  // namespace

void setPacketAside(RunState& run, std::size_t index, const Failure& failure) {
  run.mailLeftUncounted = true;
  Console& console = run.platform.console;
  const auto* damage = dynamic_cast<const PacketDamage*>(&failure);
  if (damage == nullptr) {
    run.packetsStaying[index] = true;
    console.logLine("pelna: " + run.packets[index] + ": cannot be read (" + failure.where + "); left as it is, not counted");
    return;
  }
  const std::string outcome = keepDamaged(run, index, damage->identity);
  console.logLine("pelna: " + lastPart(damage->identity) + ": " + damage->where + "; " + outcome + "; " +
                  messages(damage->countedBefore) + " before the damage counted");
}

}  // namespace pelna
