#include "unpack/reader_process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <semaphore>

#include "dos/environment_number.h"
#include "platform/descriptor_passing.h"
#include "platform/reader_processes_posix.h"
#include "platform/system_error.h"
#include "unpack/descriptor_budget.h"
#include "unpack/mail_names.h"
#include "unpack/reader_channel.h"
#include "unpack/stage_file.h"

namespace pelna::unpack {

namespace {

// A reader's start holds eight descriptors for a moment (both ends of its channel, of its
// credit socket and of the start's report pipe): at most a quarter of the limit goes to
// starts at once, so that under a low limit the readers' starts do not take what the run
// and the other readers hold.
std::counting_semaphore<>& startSlots() {
  static std::counting_semaphore<> slots(runDescriptorBudget().readerStarts);
  return slots;
}

std::string cpuReason(unsigned long long seconds) {
  return "it needs more than the " + std::to_string(seconds) +
         " s of CPU time a reader may take for a bundle (PELNA_UNPACK_CPU_SECONDS)";
}

}  // namespace

bool setReaderLimits(const char* memoryMiB, const char* cpuSeconds, RunSettings& settings, std::string& why) {
  unsigned long long whole = 0;
  if (memoryMiB != nullptr && *memoryMiB != '\0') {
    whole = environmentNumber(memoryMiB, 0, kReaderMiBBound).value_or(0);
    if (whole < 16) {
      why = "PELNA_UNPACK_MEMORY_MB must be a number of MiB from 16 on, not '" + shown(memoryMiB) + "'";
      return false;
    }
  } else {
    const unsigned long long bytes = physicalMemoryBytes();
    whole = bytes > 0 ? bytes / 4 >> 20 : 1024;
    whole = std::clamp<unsigned long long>(whole, 64, 4096);
  }
  const std::optional<std::uint64_t> cpu = environmentNumber(cpuSeconds, 30, kReaderCpuBound);
  if (!cpu || *cpu == 0) {
    why = "PELNA_UNPACK_CPU_SECONDS must be a number of seconds from 1 to 86400, not '" + shown(cpuSeconds) + "'";
    return false;
  }
  settings.readerMiB = std::min(whole, kReaderMiB);
  settings.maxReaders = static_cast<std::size_t>(whole / settings.readerMiB);
  settings.readerCpuSeconds = static_cast<unsigned>(*cpu);
  return true;
}

bool ReaderProcess::start() {
  startSlots().acquire();
  const struct Release {
    ~Release() { startSlots().release(); }
  } release;
  ReaderSockets sockets;
  if (!openReaderSockets(sockets)) return false;
  pid_ = startReaderProcess({settings_.readerProgram, kReaderArgument, std::to_string(settings_.readerMiB),
                             std::to_string(settings_.readerCpuSeconds)},
                            sockets, kCreditDescriptor);
  if (pid_ < 0) {
    const int error = errno;
    closeReaderDescriptor(sockets.channel);
    closeReaderDescriptor(sockets.credit);
    errno = error;
    return false;
  }
  channel_ = sockets.channel;
  credit_ = sockets.credit;
  return true;
}

void ReaderProcess::startEarly() {
  if (pid_ < 0 && queued_.empty() && !start()) forget();
}

void ReaderProcess::signalEnd() {
  killReaderProcess(pid_);
}

void ReaderProcess::end() {
  // Killed before its channel closes: a reader has nothing to finish, and one that saw the
  // channel close could be killed halfway through its exit.
  if (pid_ > 0) {
    killReaderProcess(pid_);
    reapReaderProcess(pid_);
  }
  forget();
}

void ReaderProcess::forget() {
  pid_ = -1;
  closeReaderDescriptor(channel_);
  closeReaderDescriptor(credit_);
  channel_ = credit_ = -1;
  for (int fd : files_) closeReaderDescriptor(fd);
  files_.clear();
  queued_.clear();
  have_ = at_ = 0;
  ++generation_;
}

std::string ReaderProcess::endedReason() {
  const ReaderEnd ended = reapReaderProcess(pid_);
  forget();
  if (ended.cpuLimit) return cpuReason(settings_.readerCpuSeconds);
  if (ended.signaled) return "its reader process ended by signal " + std::to_string(ended.number);
  return "its reader process ended with status " + std::to_string(ended.number);
}

bool ReaderProcess::sendNow(const std::string& request, int fd) {
  return sendWithDescriptors(channel_, request, {&fd, 1});
}

bool ReaderProcess::send(int fd, Format format, const ReadLimits& limits, std::size_t tag) {
  const std::string request = encodeRequest({format, limits, readersMayStage()});
  if (pid_ > 0 && sendNow(request, fd)) {
    queued_.push_back(tag);
    return true;
  }
  // A reader that cannot take a request is ended, and started again only when it holds no
  // other one: those are read first, or found lost.
  if (!queued_.empty()) return false;
  end();
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (start() && sendNow(request, fd)) {
      queued_.push_back(tag);
      return true;
    }
    end();
  }
  return false;
}

void ReaderProcess::read(int fd, Format format, Extraction& x, std::size_t tag) {
  if (!send(fd, format, x.limits(), tag)) {
    throw Refused{"cannot start its reader process " + shownPath(settings_.readerProgram) + ": " +
                  systemErrorText(errno)};
  }
  receive(x, tag);
}

bool ReaderProcess::readChannel() {
  // A frame's descriptor comes with the bytes of the write that carried it.
  std::vector<int> received;
  const Receipt r =
      receiveWithDescriptors(channel_, in_.data() + have_, in_.size() - have_, kMostPassedDescriptors, received);
  files_.insert(files_.end(), received.begin(), received.end());
  if (r.descriptorsCut) {
    // Cut short for one of two reasons: this run could take no more descriptors, or the
    // reader handed over more at once than a frame carries (it never does).
    if (const int error = descriptorsExhausted(channel_); error != 0) {
      throw Refused{"cannot take the packets its reader process wrote: " + errorWords(error)};
    }
    throw Refused{"its reader process handed over more files at once than a frame carries (a truncated hand-over)"};
  }
  if (r.bytes <= 0) return false;
  have_ += static_cast<std::size_t>(r.bytes);
  return true;
}

void ReaderProcess::grant(std::uint64_t n, bool measureOnly) {
  const std::string b = encodeRoom({n, measureOnly});
  // Never waits: a reader asks once at a time, and one that does not take its grants has
  // nothing more to write.
  if (!sendWithoutWaiting(credit_, b)) {
    throw Refused{"its reader process does not take the room it asked for"};
  }
}

void ReaderProcess::receive(Extraction& x, std::size_t tag) {
  if (queued_.empty() || queued_.front() != tag) {
    end();
    throw Refused{"its reader process was asked for it out of turn"};
  }
  if (in_.size() < kFrameHead + kMaxPayload) in_.resize(2 * (kFrameHead + kMaxPayload));
  bool readerRefused = false;
  // The packet begun and not ended: streamed (Frame::packet), written by the reader
  // (Frame::ownPacket), or none. A frame that does not fit it is out of order, and refuses
  // the bundle.
  enum class Open { none, streamed, written } open = Open::none;
  const auto inOrder = [](bool fits) {
    if (!fits) throw Refused{"its reader process sent its frames out of order"};
  };
  // A reader that sends nothing for twice its CPU seconds while it is waited for, and used
  // less than a tenth of the second half of that time in CPU, has stopped without using
  // them: it is killed, and the bundle refused. One that works on, only slowly on a loaded
  // machine, is waited for, until it has used a second more than its CPU seconds while
  // silent (its own CPU limit ends it sooner). Its CPU time is read only once it has been
  // silent for half the time, never while it sends.
  using Clock = std::chrono::steady_clock;
  const std::chrono::seconds silence(2ULL * settings_.readerCpuSeconds);
  const unsigned long long ticks = clockTicksPerSecond();
  auto heard = Clock::now(), quietSince = heard;
  std::optional<unsigned long long> usedHalfway, silentFrom;
  try {
    for (;;) {
      while (const std::optional<FrameRead> f = nextFrame(std::string_view(in_.data() + at_, have_ - at_))) {
        const std::string_view p = f->payload;
        at_ += f->size;
        switch (f->kind) {
          case Frame::bytes:
            inOrder(open == Open::streamed);
            x.write(p.data(), p.size());
            break;
          case Frame::packet:
            inOrder(open == Open::none);
            open = Open::streamed;
            x.beginPacket(p);
            break;
          case Frame::packetEnd:
            inOrder(open == Open::streamed);
            open = Open::none;
            x.endPacket();
            break;
          case Frame::dropped: {
            const Dropped d = droppedOf(p);
            x.drop(d.entry, d.reason);
            break;
          }
          case Frame::ownPacket:
            inOrder(open == Open::none);
            open = Open::written;
            x.beginWrittenPacket(p);
            break;
          case Frame::credit: {
            inOrder(open == Open::written);
            const std::uint64_t bytes = creditOf(p);
            x.chargeWritten(bytes);
            grant(bytes, x.measuring());
            break;
          }
          case Frame::ownPacketEnd: {
            requireEmpty(p);
            if (files_.empty()) refuseBadFrame();
            inOrder(open == Open::written);
            open = Open::none;
            const int file = files_.front();
            files_.pop_front();
            x.endWrittenPacket(file);
            break;
          }
          case Frame::writeFailed: {
            const int error = writeFailedOf(p);
            if (!files_.empty()) refuseBadFrame();
            queued_.pop_front();
            readerRefused = true;
            x.refuseForWriting(error);
          }
          case Frame::finished:
            if (!files_.empty()) refuseBadFrame();
            if (open != Open::none) throw Refused{"its reader process ended the bundle with a packet not ended"};
            queued_.pop_front();
            return;
          case Frame::refused:
            if (!files_.empty()) refuseBadFrame();
            queued_.pop_front();
            readerRefused = true;
            throw Refused{std::string(p)};
          case Frame::request: refuseBadFrame();  // nextFrame lets none through
        }
      }
      if (at_ > 0) {
        // Silence is counted from here: the frames' charges may have waited for the bound.
        heard = quietSince = Clock::now();
        usedHalfway.reset();
        silentFrom.reset();
        std::memmove(in_.data(), in_.data() + at_, have_ - at_);
        have_ -= at_;
        at_ = 0;
      }
      const auto now = Clock::now();
      if (!usedHalfway && now >= heard + silence / 2) {
        usedHalfway = readerCpuTicks(pid_);
        if (!silentFrom) silentFrom = usedHalfway;
      }
      if (now >= heard + silence) {
        const unsigned long long halfway = usedHalfway.value_or(0), used = readerCpuTicks(pid_);
        if (used > halfway && used - halfway >= ticks * settings_.readerCpuSeconds / 10 &&
            used - silentFrom.value_or(0) <= ticks * (settings_.readerCpuSeconds + 1ULL)) {
          heard = now;
          usedHalfway.reset();
          continue;
        }
        throw Refused{"its reader process sent nothing for " +
                      std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now - quietSince).count()) +
                      " s, more than its CPU time allows (PELNA_UNPACK_CPU_SECONDS); it was killed"};
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          (usedHalfway ? heard + silence : heard + silence / 2) - now + std::chrono::milliseconds(1));
      const ChannelWait w =
          waitOnChannel(channel_, x.stopDescriptor(), static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
      if (w.error != 0) throw Refused{"poll: " + systemErrorText(w.error)};
      if (w.stop) x.checkStopped();
      if (w.channel) {
        if (!readChannel()) throw Refused{endedReason()};
        heard = quietSince = Clock::now();
        usedHalfway.reset();
        silentFrom.reset();
      }
    }
  } catch (const Refused& r) {
    // The reader's own refusal leaves it ready for its next request; any other ends it,
    // and every request it held with it.
    if (!readerRefused) end();
    throw;
  } catch (...) {
    end();
    throw;
  }
}

}  // namespace pelna::unpack
