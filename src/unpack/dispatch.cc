#include "unpack/dispatch.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <utility>

#include "dos/path_parts.h"
#include "maildir/packet_names.h"
#include "platform/bundle_descriptor.h"
#include "platform/system_error.h"
#include "unpack/bundle_key.h"
#include "unpack/descriptor.h"
#include "unpack/external_tool.h"
#include "unpack/mail_names.h"
#include "unpack/signature.h"

namespace pelna::unpack {

namespace {

constexpr std::size_t kBufferBytes = 256 * 1024;

// How far past the room left a bundle read by a reader process is measured before its
// reader is ended: about what a reader's start costs in reading.
constexpr std::uint64_t kMeasuredPast = 16ULL << 20;

std::string hexBytes(std::string_view head) {
  std::string s;
  char b[4];
  for (std::size_t i = 0; i < head.size() && i < 4; ++i) {
    std::snprintf(b, sizeof b, " %02x", static_cast<unsigned char>(head[i]));
    s += b;
  }
  return s;
}

// Streams the bare packet open on `fd`, named `name`, into `x`.
void readBarePacket(int fd, const std::string& name, EntrySink& x, ByteBuffer& buffer) {
  x.countEntry();
  x.beginPacket(name);
  for (;;) {
    const long long n = readBundle(fd, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) throw Refused{"it cannot be read: " + systemErrorText(errno)};
    x.write(buffer.data(), static_cast<std::size_t>(n));
  }
  x.endPacket();
}

// A bundle taken from the schedule, opened and known by its key, not read yet; what refused
// it so far, if anything. Its descriptor stays open until it is read, so that its request
// can be sent again to a reader started anew.
struct Opened {
  std::size_t index = Schedule::kNone;
  Descriptor file;
  Format format = Format::unknown;
  bool empty = false;    // nothing to read
  bool counted = false;  // an earlier pass counted it: left alone
  bool bare = false;     // a bare packet, named `base`
  std::size_t skip = 0;  // its first packets, counted by earlier passes
  std::string base;
  std::optional<std::string> refusal;
  std::optional<std::uint64_t> sentIn;  // the reader generation its request went to

  int fd() const { return file.get(); }
  bool forReader() const { return !refusal && !empty && !counted && !bare && readWithLibarchive(format); }
  // Its request waits with the reader `process` now: sent to it, and not lost since.
  bool waitsWith(const ReaderProcess& process) const { return sentIn && *sentIn == process.generation(); }
};

// Whether a bundle named `base` whose first bytes are `head` looks like one for libarchive
// (a hint: what reads it is settled once it is keyed).
bool looksForLibarchive(std::string_view head, const std::string& base) {
  return !isPacketName(base) && readWithLibarchive(formatOf(head));
}

void openInto(Opened& b, const Item& item, ByteBuffer& buffer, std::string& key, std::string& read,
              const Earlier& earlier, ReaderProcess* process) {
  b.file = Descriptor(openBundleFile(item.path));
  if (b.fd() < 0) throw Refused{"it cannot be read: " + systemErrorText(errno)};
  const std::optional<FileFacts> facts = bundleFacts(b.fd());
  if (!facts || !facts->regular) throw Refused{"it is not a regular file"};
  if (facts->size == 0) {
    b.empty = true;
    return;
  }
  b.base = lastPathPart(item.path);
  char head[32];
  const long long n = readBundleAt(b.fd(), 0, head, sizeof head);
  const int headError = errno;
  const std::string_view bytes(head, n > 0 ? static_cast<std::size_t>(n) : 0);
  // A thread's first reader loads while the bundle is keyed.
  if (process != nullptr && looksForLibarchive(bytes, b.base)) process->startEarly();
  read = fileIdentity(*facts);
  key = bundleKeyOf(b.fd(), buffer);
  if (key.empty()) throw Refused{"it cannot be read: " + systemErrorText(errno)};
  if (!earlier.recount) {
    const std::size_t counted = earlier.counted.counted(key);
    if (counted == CountedBundles::kWhole) {
      b.counted = true;
      return;
    }
    b.skip = counted;
  }
  if (isPacketName(b.base)) {
    b.bare = true;
    return;
  }
  if (n < 0) throw Refused{"it cannot be read: " + systemErrorText(headError)};
  b.format = formatOf(bytes);
  if (b.format == Format::unknown) throw Refused{"not an archive of a known format (first bytes" + hexBytes(bytes) + ")"};
  if (b.format == Format::ha) throw Refused{"an HA archive, which no Debian tool reads"};
}

// Opens bundle `index` and takes its key (from the descriptor that is read, not from the
// listing), or keeps what refused it for its reading.
Opened openBundle(std::size_t index, const Item& item, ByteBuffer& buffer, Keys& keys, const Earlier& earlier,
                  ReaderProcess* process) {
  Opened b;
  b.index = index;
  // Still the very file an earlier pass read, and counted whole: left alone unread.
  if (!earlier.recount) {
    const std::string_view known = earlier.counted.knownKey(item.path, item.listed);
    if (!known.empty() && earlier.counted.counted(known) == CountedBundles::kWhole) {
      keys.of[index] = known;
      keys.read[index] = item.listed;
      b.counted = true;
      return b;
    }
  }
  try {
    openInto(b, item, buffer, keys.of[index], keys.read[index], earlier, process);
  } catch (const Refused& r) {
    b.refusal = r.reason;
  } catch (const std::exception& e) {
    b.refusal = std::string("it cannot be unpacked: ") + e.what();
  }
  return b;
}

// Reads the opened bundle into `x` (through `process` when given); false when an earlier
// pass counted it. Throws Refused for a bundle it cannot read.
bool readOpened(Opened& b, Extraction& x, ReaderProcess* process) {
  if (b.refusal) throw Refused{*b.refusal};
  if (b.counted) return false;
  if (b.empty) return true;
  if (b.bare) {
    x.measureWith(true, 0);
    readBarePacket(b.fd(), b.base, x, x.buffer());
  } else if (readWithLibarchive(b.format) && process != nullptr) {
    // A reader that is ended costs its start again: one whose bundle finds no room goes on
    // measuring it, unless that would take far more than the room left.
    x.measureWith(true, kMeasuredPast);
    if (b.waitsWith(*process)) {
      process->receive(x, b.index);
    } else {
      process->read(b.fd(), b.format, x, b.index);
    }
  } else if (readWithLibarchive(b.format)) {
    if (x.settings().readHere == nullptr) throw Refused{"no reader program was found to read it"};
    x.measureWith(true, 0);
    x.settings().readHere(b.fd(), b.format, x, x.limits(), x.buffer());
  } else {
    // An external tool writes what it unpacks before it is charged: never run ahead while
    // the run measures what it reads ahead.
    if (x.measuredAhead()) throw GivenUp{};
    readWithTool(b.fd(), b.format, x);
  }
  return true;
}

}  // namespace

BundleResult countedEarlierResult(const std::string& path, bool verbose) {
  BundleResult left;
  left.countedEarlier = true;
  if (verbose) left.lines.push_back(lineAbout(path, kCountedEarlier));
  return left;
}

void startReaderFor(const Item& item, ReaderProcess& process) {
  if (!item.problem.empty()) return;
  const Descriptor file(openBundleFile(item.path));
  char head[32];
  const long long n = file.get() >= 0 ? readBundleAt(file.get(), 0, head, sizeof head) : -1;
  if (n > 0 && looksForLibarchive(std::string_view(head, static_cast<std::size_t>(n)), lastPathPart(item.path))) {
    process.startEarly();
  }
}

void reader(Schedule& schedule, const std::vector<Item>& items, const RunSettings& settings, Keys& keys,
            const Earlier& earlier, ReaderProcess* process, std::size_t threads, std::size_t first) {
  ByteBuffer buffer(kBufferBytes);
  const ReadLimits limits{schedule.limit(), settings.limitMiB, settings.entryCap};
  // Opens bundle `i` taken from the schedule; nothing for an item the listing could not
  // give, which is finished as it is.
  const auto openTaken = [&](std::size_t i) -> std::optional<Opened> {
    if (!items[i].problem.empty()) {
      schedule.finish(i, BundleResult{{}, {items[i].problem}, true, 0});
      return std::nullopt;
    }
    return openBundle(i, items[i], buffer, keys, earlier, process);
  };
  std::optional<Opened> next;
  for (;;) {
    if (!next) {
      const std::size_t i = schedule.take(std::exchange(first, Schedule::kNone));
      if (i == Schedule::kNone) break;
      next = openTaken(i);
      if (!next) continue;
    }
    Opened b = std::move(*next);
    next.reset();
    const std::size_t i = b.index;
    // While the reader reads this bundle, the next one is opened and keyed here, and its
    // request waits in the channel, so that the reader goes on to it without waiting. A
    // request sent to a reader that has ended since is sent again, and before the next.
    if (process != nullptr && b.forReader() && !schedule.stopped()) {
      if (!b.waitsWith(*process) && process->send(b.fd(), b.format, limits, i)) b.sentIn = process->generation();
      if (b.waitsWith(*process)) {
        if (const std::size_t j = schedule.tryTake(threads - 1); j != Schedule::kNone) {
          next = openTaken(j);
          if (next && next->forReader() && process->send(next->fd(), next->format, limits, j)) {
            next->sentIn = process->generation();
          }
        }
      }
    }
    Extraction x(schedule, i, items[i].path, settings, buffer);
    x.skipPackets(b.skip);
    try {
      if (schedule.stopped()) throw GivenUp{};
      if (readOpened(b, x, process)) {
        schedule.finish(i, x.take());
      } else {
        schedule.finish(i, countedEarlierResult(items[i].path, settings.verbose));
      }
    } catch (const Refused& r) {
      schedule.finish(i, x.refused(r.reason));
    } catch (const Sliced&) {
      schedule.finish(i, x.sliced());
    } catch (const GivenUp&) {
      x.giveUp();
      schedule.giveBack(i);
    } catch (const std::exception& e) {
      schedule.finish(i, x.refused(std::string("it cannot be unpacked: ") + e.what()));
    }
  }
}

}  // namespace pelna::unpack
