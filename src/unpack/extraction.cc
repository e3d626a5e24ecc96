#include "unpack/extraction.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/random_bytes.h"
#include "platform/stage_files.h"
#include "platform/system_error.h"
#include "unpack/descriptor.h"
#include "unpack/mail_names.h"
#include "unpack/stage_file.h"

namespace pelna::unpack {

namespace {

// A stage file's name: the prefix, the run's id (its token's) and 64 random bits. It has
// no 8.3 form, so pelna never lists it.
std::string stageName(const std::string& run) {
  unsigned char random[8] = {};
  if (!randomBytes(random, sizeof random)) throw Refused{"cannot name a stage file: no random bytes from the system"};
  std::uint64_t bits = 0;
  std::memcpy(&bits, random, sizeof bits);
  return maildir::stageName(run, maildir::hex16(bits));
}

}  // namespace

std::string tooManyEntries(std::size_t cap) {
  return "it holds more than " + std::to_string(cap) + " entries, more than a bundle may hold";
}

std::string pastTheBound(std::uint64_t limitMiB) {
  return "it would extract more than the " + std::to_string(limitMiB) + " MiB one run may extract (PELNA_UNPACK_LIMIT_MB)";
}

std::string expandsTooMuch(std::string_view entry) {
  return "its entry " + shown(entry) + " expands to more than " + std::to_string(kRatioCap) +
         " times its compressed size, as no mail does";
}

std::string errorWords(int error) {
  if (error == EMFILE) return "too many open files (the run holds all the descriptors it may, RLIMIT_NOFILE)";
  if (error == ENFILE) return "too many open files (the system holds all it may)";
  return systemErrorText(error);
}

std::string toolExpandsTooMuch(std::string_view tool) {
  return "what " + std::string(tool) + " writes of it expands to more than " + std::to_string(kRatioCap) +
         " times its size, as no mail does";
}

std::string lineAbout(const std::string& bundle, std::string_view text) {
  return "pelna-unpack: " + shownPath(bundle) + ": " + std::string(text) + "\n";
}

Extraction::Extraction(Schedule& schedule, std::size_t index, const std::string& bundle, const RunSettings& settings,
                       ByteBuffer& buffer)
    : schedule_(schedule), index_(index), settings_(settings), buffer_(buffer), bundle_(bundle) {
  result_.measure.bundle = bundle;
}

Extraction::~Extraction() { discard(); }

void Extraction::removeStages() {
  if (fd_ >= 0 && (result_.packets.empty() || result_.packets.back().fd != fd_)) closeDescriptor(fd_);
  fd_ = -1;
  for (StagedPacket& p : result_.packets) discardStage(p);
  result_.packets.clear();
}

void Extraction::discard() {
  removeStages();
  schedule_.release(result_.held, result_.heldPackets);
  result_.held = 0;
  result_.heldPackets = 0;
}

std::uint64_t Extraction::blocksFor(std::uint64_t bytes) const {
  const std::uint64_t block = std::max<std::uint64_t>(settings_.blockBytes, 1);
  return bytes == 0 ? block : (bytes + block - 1) / block * block;
}

bool Extraction::chargePacket() {
  if (++packets_ <= skip_) return false;
  // A packet costs its file's inode and at least one block, whatever its bytes: charged
  // before its file is made.
  reserve(blocksFor(0), 1);
  return true;
}

void Extraction::note(std::uint64_t n, std::size_t packets) {
  const std::uint64_t peak = std::max(peak_, would_ + n);
  const std::size_t peakPackets = std::max(peakPackets_, wouldPackets_ + packets);
  if (peak != peak_ || peakPackets != peakPackets_) result_.measure.steps.emplace_back(peak, peakPackets);
  peak_ = peak;
  peakPackets_ = peakPackets;
  would_ += n;
  wouldPackets_ += packets;
}

bool Extraction::reserve(std::uint64_t n, std::size_t packets) {
  if (!measuring_) {
    switch (schedule_.reserve(index_, n, result_.held, packets, result_.heldPackets)) {
      case Grant::granted:
        result_.held += n;
        result_.heldPackets += packets;
        note(n, packets);
        return true;
      case Grant::giveUp:
        throw GivenUp{};
      case Grant::refused:
        if (!mayMeasure_) refuseForBound();
        break;
      case Grant::tooManyPackets:
        if (packets == 0) refuseForBound();  // asked for bytes alone
        if (result_.heldPackets > 0) throw Sliced{};
        // Refused in its turn (see Schedule): a reader's reading goes on, measured, so that
        // the reader is not ended for it.
        if (!mayMeasure_ || measurePast_ == 0) throw Refused{schedule_.packetReason()};
        break;
      case Grant::measure:
        if (!mayMeasure_) throw GivenUp{};
        break;
    }
    startMeasuring();
  }
  note(n, packets);
  // Past the room by far, it is refused in its turn whatever comes before it: the reading
  // ends here.
  if (peak_ > schedule_.room() + measurePast_) refuseForBound();
  return false;
}

void Extraction::startMeasuring() {
  measuring_ = true;
  result_.measured = true;
  removeStages();
  // A packet its reader writes into a file of its own keeps its room until it is handed
  // over: the file is on the disk until then.
  const std::uint64_t keep = written_ ? writtenCharged_ : 0;
  const std::size_t keepPackets = written_ && writtenPacket_ ? 1 : 0;
  schedule_.release(result_.held - keep, result_.heldPackets - keepPackets);
  result_.held = keep;
  result_.heldPackets = keepPackets;
}

void Extraction::beginPacket(std::string_view entry) {
  skipping_ = !chargePacket();
  if (skipping_) return;
  packetBytes_ = 0;
  packetCharged_ = blocksFor(0);
  if (measuring_) return;
  if (fd_ < 0) {
    fd_ = openUnnamedStage();
    if (fd_ >= 0) result_.packets.push_back({"", placedName(entry), fd_});
  }
  for (int attempt = 0; fd_ < 0; ++attempt) {
    std::string name = stageName(settings_.runId);
    fd_ = createExclusiveFile(name);
    if (fd_ >= 0) {
      result_.packets.push_back({std::move(name), placedName(entry)});
    } else if (errno != EEXIST || attempt > 8) {
      refuseForWriting(errno);
    }
  }
}

void Extraction::write(const char* data, std::size_t n) {
  if (skipping_) return;
  const std::uint64_t need = blocksFor(packetBytes_ + n);
  if (need > packetCharged_) {
    charge(need - packetCharged_);
    packetCharged_ = need;
  }
  writeCharged(data, n);
  packetBytes_ += n;
}

void Extraction::writeCharged(const char* data, std::size_t n) {
  if (skipping_ || measuring_) return;
  while (n > 0) {
    const long long w = writeSome(fd_, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) refuseForWriting(w < 0 ? errno : ENOSPC);
    data += w;
    n -= static_cast<std::size_t>(w);
  }
}

void Extraction::refuseForWriting(int error) {
  // A full disk met while other bundles held room may have room for this one alone.
  noSpace_ = (error == ENOSPC || error == EDQUOT) && schedule_.othersHold(index_, result_.held);
  throw Refused{"cannot write its packets into " + settings_.directory + ": " + errorWords(error)};
}

void Extraction::beginWrittenPacket(std::string_view entry) {
  written_ = placedName(entry);
  writtenBytes_ = 0;
  writtenCharged_ = 0;
  writtenPacket_ = false;
  skipping_ = !chargePacket();  // measured from here on, nothing of this packet is held
  if (skipping_) return;
  writtenCharged_ = blocksFor(0);
  writtenPacket_ = !measuring_;
}

void Extraction::chargeWritten(std::uint64_t n) {
  if (!written_) throw Refused{"its reader process charged bytes outside a packet"};
  // A packet counted before is written all the same, and its room given back at its end.
  const std::uint64_t need = blocksFor(writtenBytes_ + n);
  if (need > writtenCharged_) {
    charge(need - writtenCharged_);
    writtenCharged_ = need;
  }
  writtenBytes_ += n;
}

void Extraction::endWrittenPacket(int fd) {
  Descriptor file(fd);
  const std::optional<HandedFacts> st = written_ ? handedFacts(fd) : std::nullopt;
  if (!st || !st->regular || st->links != 0 || stageDevice() != st->device || st->size < 0 ||
      static_cast<std::uint64_t>(st->size) > writtenBytes_) {
    throw Refused{"its reader process sent a file that is not the packet it wrote"};
  }
  // The room granted and not written goes back to the bound (all of it for a packet counted
  // before, whose file is closed here). A packet measured part way holds in its file only
  // what was written before: the bytes its reader counted are what it would hold.
  const std::uint64_t length = measuring_ ? writtenBytes_ : static_cast<std::uint64_t>(st->size);
  const std::uint64_t keep = skipping_ ? 0 : blocksFor(length);
  const std::uint64_t unused = writtenCharged_ - std::min(keep, writtenCharged_);
  would_ -= unused;
  writtenCharged_ = 0;
  std::string own = std::move(*written_);
  written_.reset();
  if (measuring_) {
    // Measured: what its file held goes back, and the file.
    schedule_.release(result_.held, result_.heldPackets);
    result_.held = 0;
    result_.heldPackets = 0;
    skipping_ = false;
    return;
  }
  schedule_.release(unused);
  result_.held -= unused;
  if (skipping_) {
    skipping_ = false;
    return;
  }
  // The reader may still hold the file: what it is now is checked again before it is placed.
  const std::int64_t size = st->size;
  const std::uint64_t inode = st->inode;
  if (adoptUnnamedStage(fd)) {
    (void)file.release();
    result_.packets.push_back({"", std::move(own), fd, size, inode});
    return;
  }
  // Past the descriptors a run may hold: named, and closed.
  for (int attempt = 0;; ++attempt) {
    std::string name = stageName(settings_.runId);
    if (linkUnnamedStage(StagedPacket{"", "", fd}, name)) {
      result_.packets.push_back({std::move(name), std::move(own), -1, size, inode});
      return;
    }
    if (attempt > 8) refuseForWriting(EEXIST);
  }
}

void Extraction::endPacket() {
  if (skipping_ || measuring_) {
    skipping_ = false;
    return;
  }
  // An unnamed stage file stays open until it is placed.
  if (fd_ >= 0 && !result_.packets.empty() && result_.packets.back().fd == fd_) {
    fd_ = -1;
    return;
  }
  if (fd_ >= 0 && closeDescriptor(fd_) != 0) {
    fd_ = -1;
    refuseForWriting(errno);
  }
  fd_ = -1;
}

void Extraction::drop(std::string_view entry, std::string_view reason) {
  result_.measure.drops.push_back(result_.measure.steps.size());
  if (++dropped_ <= kDroppedLines) {
    result_.lines.push_back(lineAbout(bundle_, "dropped " + shown(entry) + ": " + std::string(reason)));
  }
}

void Extraction::sayMoreDropped(std::vector<std::string>& lines) const {
  if (dropped_ > kDroppedLines) {
    lines.push_back(lineAbout(bundle_, "and " + std::to_string(dropped_ - kDroppedLines) + " more entries dropped"));
  }
}

void Extraction::charge(std::uint64_t n) {
  if (n != 0) reserve(n, 0);
}

void Extraction::countEntry() {
  // The entry that reaches the cap still passes: with a cap of 10000, entry 10001 is the first
  // refused.
  if (++entries_ > settings_.entryCap) refuseForEntries();
}

void Extraction::refuseForEntries() const { throw Refused{tooManyEntries(settings_.entryCap)}; }

void Extraction::refuseForBound() const { throw Refused{pastTheBound(settings_.limitMiB)}; }

ReadLimits Extraction::limits() const { return {schedule_.limit(), settings_.limitMiB, settings_.entryCap}; }

void Extraction::checkStopped() const {
  if (schedule_.stopped()) throw GivenUp{};
}

std::uint64_t Extraction::bound() const { return schedule_.limit(); }

BundleResult Extraction::take() {
  sayMoreDropped(result_.lines);
  if (skip_ > 0) {
    result_.lines.push_back(lineAbout(bundle_, "its first " + std::to_string(skip_) +
                                                   " packets were counted by earlier passes, not unpacked again"));
  }
  result_.skipped = skip_;
  BundleResult r = std::move(result_);
  result_ = {};
  return r;
}

BundleResult Extraction::sliced() {
  result_.lines.push_back(lineAbout(bundle_, "unpacked in part, its packets " + std::to_string(skip_ + 1) + " to " +
                                                 std::to_string(skip_ + result_.heldPackets) + ": " +
                                                 schedule_.packetReason() + "; the rest wait for the next pass"));
  result_.inPart = true;
  return take();
}

BundleResult Extraction::refused(const std::string& reason) {
  std::vector<std::string> lines = std::move(result_.lines);
  sayMoreDropped(lines);
  discard();
  BundleResult r;
  r.lines = std::move(lines);
  r.lines.push_back(lineAbout(bundle_, "not unpacked: " + reason));
  r.failed = true;
  r.noSpace = noSpace_;
  r.measured = result_.measured;
  r.measure = std::move(result_.measure);
  return r;
}

void Extraction::giveUp() { discard(); }

void refuseChangedHandOvers(BundleResult& r, const std::string& bundle) {
  for (const StagedPacket& p : r.packets) {
    if (p.handedSize < 0) continue;
    const std::optional<HandedFacts> st = p.fd >= 0 ? handedFacts(p.fd) : handedFacts(p.stage);
    if (st && st->regular && st->size == p.handedSize && st->inode == p.handedInode) {
      continue;
    }
    for (StagedPacket& q : r.packets) discardStage(q);
    r.packets.clear();
    r.lines.push_back(lineAbout(bundle, "not unpacked: its reader process changed a packet after handing it over"));
    r.failed = true;
    return;
  }
}

}  // namespace pelna::unpack
