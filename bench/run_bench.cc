// The whole run against two ways of reading the same packets, side by side: the real pelna
// binary in a mail directory (unpack command `true`, listing, scan, DEL, report), one
// single-threaded read()+memchr pass over the packets, and the shell pipeline
// LC_ALL=C grep -aoh 'AREA:[^CR]*' *.pkt | sort | uniq -c. Medians over several rounds.
//
//   pelna_run_bench [PACKETS [MESSAGES [ROUNDS]]]     (100 packets of 1,000 messages, 7 rounds)

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/packets.h"
#include "bench/read_pass.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Runs a program in `cwd` with its output thrown away; its exit status.
int run(const std::vector<std::string>& argv, const std::string& cwd) {
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  int error = 0;
  const int pid = pelna::startProcess(argv, {cwd, {{null, 1}}, nullptr}, error);
  ::close(null);
  return pid < 0 ? 127 : pelna::waitForProcess(pid);
}

// One pass that reads every packet in 64 KiB blocks and counts its NUL bytes.
long readPass(const std::vector<std::string>& paths) {
  std::string buffer(64 * 1024, '\0');
  long nuls = 0;
  double bytes = 0;
  for (const std::string& path : paths) nuls += pelna::bench::countNulsIn(path, buffer, bytes);
  return nuls;
}

}  // namespace

int main(int argc, char** argv) {
  const int packets = argc > 1 ? std::atoi(argv[1]) : 100;
  const int messages = argc > 2 ? std::atoi(argv[2]) : 1000;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 7;
  std::string templ = (fs::temp_directory_path() / "pelna-run-bench-XXXXXX").string();
  const std::string root = ::mkdtemp(templ.data());
  const std::string store = root + "/store", mail = root + "/mail";
  fs::create_directories(store);
  fs::create_directories(mail + "/netmail");
  fs::create_directories(mail + "/inbound");
  std::ofstream(mail + "/PELNA.CFG", std::ios::binary)
      << "5020\r\n100\r\n0\r\nJane Doe\r\nnetmail/\r\ninbound/\r\ntrue\r\n";
  std::vector<std::string> paths;
  std::uintmax_t bytes = 0;
  for (int i = 0; i < packets; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%08x.pkt", 0x2a930000u + static_cast<unsigned>(i));
    paths.push_back(store + "/" + name);
    std::ofstream(paths.back(), std::ios::binary) << pelna::bench::makePacket(messages, 50, static_cast<unsigned>(i + 1));
    bytes += fs::file_size(paths.back());
  }
  const std::string grep =
      "LC_ALL=C grep -aoh 'AREA:[^'$'\\r'']*' *.pkt | sort | uniq -c > /dev/null";
  // Warm the page cache.
  readPass(paths);

  std::vector<double> pelnaTimes, readTimes, grepTimes;
  for (int r = 0; r < rounds; ++r) {
    // pelna deletes what it counts: it gets links to the stored packets.
    for (const std::string& p : paths) fs::create_hard_link(p, mail + "/" + fs::path(p).filename().string());
    auto start = Clock::now();
    const int status = run({PELNA_BINARY}, mail);
    pelnaTimes.push_back(secondsSince(start));
    if (status != 0) {
      std::fprintf(stderr, "pelna ended with status %d\n", status);
      return 1;
    }
    start = Clock::now();
    volatile long nuls = readPass(paths);
    (void)nuls;
    readTimes.push_back(secondsSince(start));
    start = Clock::now();
    run({"/bin/bash", "-c", grep}, store);
    grepTimes.push_back(secondsSince(start));
  }
  fs::remove_all(root);

  const double p = median(pelnaTimes), rd = median(readTimes), g = median(grepTimes);
  std::printf("%d packets, %d messages each, %.0f MB, %u cores, %d rounds (medians)\n", packets, messages,
              static_cast<double>(bytes) / 1e6, std::thread::hardware_concurrency(), rounds);
  std::printf("  pelna, the whole run          %8.1f ms\n", p * 1e3);
  std::printf("  one read()+memchr pass        %8.1f ms\n", rd * 1e3);
  std::printf("  grep | sort | uniq -c         %8.1f ms\n", g * 1e3);
  std::printf("  pelna / read pass             %8.2f   (target: at most 1)\n", p / rd);
  std::printf("  grep pipeline / pelna         %8.2f   (target: at least 5)\n", g / p);
  return 0;
}
