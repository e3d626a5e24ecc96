#include "platform/removal_threads.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <system_error>
#include <thread>

#include "platform/cores.h"

namespace pelna {

std::vector<std::optional<Failure>> removeOnThreads(const std::vector<std::string>& identities,
                                                    const std::function<void(const std::string&)>& remove) {
  // A directory's entries go one at a time, but a file's pages are freed after its entry
  // is gone, outside the directory's lock: when there are many files, or megabytes of
  // pages to free (files with no other link), some threads share the work (a thread for
  // every 32 files or every 8 MiB of pages, at most 8; more only wait on the directory).
  constexpr std::size_t kMostThreads = 8;
  constexpr std::uint64_t kPagesPerThread = 8u << 20;
  std::size_t threads = threadsForWork(identities.size() / 32, kMostThreads);
  if (identities.size() < 32 * kMostThreads) {
    std::uint64_t pages = 0;
    for (const std::string& identity : identities) {
      struct stat st {};
      if (::lstat(identity.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) {
        pages += static_cast<std::uint64_t>(st.st_blocks) * 512;
      }
    }
    const std::size_t byPages = static_cast<std::size_t>(std::min<std::uint64_t>(pages / kPagesPerThread, kMostThreads));
    threads = byPages == 0 ? 1 : threadsForWork(std::min(identities.size(), std::max(threads, byPages)), kMostThreads);
  }
  std::vector<std::optional<Failure>> refused(identities.size());
  if (threads < 2) {
    for (std::size_t i = 0; i < identities.size(); ++i) {
      try {
        remove(identities[i]);
      } catch (const Failure& failure) {
        refused[i] = failure;
      }
    }
    return refused;
  }
  std::vector<std::exception_ptr> errors(threads);
  auto work = [&](std::size_t t) {
    try {
      for (std::size_t i = t; i < identities.size(); i += threads) {
        try {
          remove(identities[i]);
        } catch (const Failure& failure) {
          refused[i] = failure;
        }
      }
    } catch (...) {
      errors[t] = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> helpers;
    for (std::size_t t = 1; t < threads; ++t) {
      try {
        helpers.emplace_back(work, t);
      } catch (const std::system_error&) {
        break;  // fewer threads: this one takes the shares of those not started
      }
    }
    for (std::size_t t = helpers.size() + 1; t < threads; ++t) work(t);
    work(0);
  }
  for (const std::exception_ptr& e : errors) {
    if (e) std::rethrow_exception(e);
  }
  return refused;
}

}  // namespace pelna
