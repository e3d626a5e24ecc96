// The plain all-core libarchive loop the unpacker is measured against: every core takes the
// next bundle, reads it with libarchive (ZIP only) and writes each regular entry into the
// current directory under its last path part. No bound, no journal, no order.
//
//   pelna_libarchive_loop BUNDLE...

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  std::atomic<int> next{1};
  std::atomic<int> failed{0};
  auto work = [&] {
    std::vector<char> buffer(256 * 1024);
    for (int i; (i = next++) < argc;) {
      archive* a = archive_read_new();
      archive_read_support_format_zip(a);
      if (archive_read_open_filename(a, argv[i], 64 * 1024) != ARCHIVE_OK) {
        ++failed;
        archive_read_free(a);
        continue;
      }
      archive_entry* e = nullptr;
      while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
        if (archive_entry_filetype(e) != AE_IFREG) continue;
        std::string name = archive_entry_pathname(e) != nullptr ? archive_entry_pathname(e) : "entry";
        name.erase(0, name.find_last_of('/') + 1);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        la_ssize_t n;
        while ((n = archive_read_data(a, buffer.data(), buffer.size())) > 0) {
          if (fd >= 0 && ::write(fd, buffer.data(), static_cast<std::size_t>(n)) != n) ++failed;
        }
        if (fd >= 0) ::close(fd);
      }
      archive_read_free(a);
    }
  };
  std::vector<std::thread> threads;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned t = 0; t < cores; ++t) threads.emplace_back(work);
  for (std::thread& t : threads) t.join();
  if (failed > 0) std::fprintf(stderr, "pelna_libarchive_loop: %d bundles or entries failed\n", failed.load());
  return failed > 0 ? 1 : 0;
}
