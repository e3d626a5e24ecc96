// A point's pass with years of reports kept in its netmail directory against the same pass
// with an empty one, and the netmail directory's DIR listing against `ls -U` of it. Each
// pass counts three small packets (unpack command `true`) and writes its report; the report
// is removed again, so that every round lists the same directory. A round starts once the
// directories' last changes are some seconds old, as between passes half an hour apart; a
// second pass right after the first shows a directory changed a moment before. Medians.
//
//   pelna_netmail_bench [REPORTS [ROUNDS]]     (87,600 reports, five years at 48 a day; 7 rounds)

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/packets.h"
#include "maildir/names.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Runs a program in `cwd` with its standard output into `output` (/dev/null when empty);
// how long it took, negative when it failed.
double timed(const std::vector<std::string>& argv, const std::string& cwd, const std::string& output = "") {
  const int out = ::open(output.empty() ? "/dev/null" : output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int error = 0;
  const auto start = Clock::now();
  const int pid = pelna::startProcess(argv, {cwd, {{out, 1}}, nullptr}, error);
  const int status = pid < 0 ? 127 : pelna::waitForProcess(pid);
  const double t = std::chrono::duration<double>(Clock::now() - start).count();
  ::close(out);
  return status == 0 ? t : -1;
}

// A mail directory with PELNA.CFG (unpack command `true`) and `reports` stored reports in
// its netmail directory, written 48 a day back from now.
void makeMailDirectory(const std::string& mail, int reports) {
  fs::create_directories(mail + "/netmail");
  fs::create_directories(mail + "/inbound");
  std::ofstream(mail + "/" + pelna::maildir::kConfigFile, std::ios::binary)
      << "5020\r\n100\r\n0\r\nJane Doe\r\nnetmail/\r\ninbound/\r\ntrue\r\n";
  const std::string body(1500, 'r');
  const std::time_t now = std::time(nullptr);
  for (int i = 1; i <= reports; ++i) {
    const std::string path = mail + "/netmail/" + std::to_string(i) + ".msg";
    std::ofstream(path, std::ios::binary) << body;
    const timespec when[2] = {{now, 0}, {now - static_cast<std::time_t>(reports - i) * 1800, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), when, 0);
  }
}

// Puts the pass's packets into the mail directory: links to the stored ones.
void linkPackets(const std::vector<std::string>& packets, const std::string& mail) {
  for (const std::string& p : packets) fs::create_hard_link(p, mail + "/" + fs::path(p).filename().string());
}

}  // namespace

int main(int argc, char** argv) {
  const int reports = argc > 1 ? std::atoi(argv[1]) : 87600;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
  std::string templ = (fs::temp_directory_path() / "pelna-netmail-bench-XXXXXX").string();
  const std::string root = ::mkdtemp(templ.data());
  const std::string store = root + "/store", empty = root + "/empty", full = root + "/full";
  fs::create_directories(store);
  std::vector<std::string> packets;
  for (int i = 0; i < 3; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%08x.pkt", 0x2a930000u + static_cast<unsigned>(i));
    packets.push_back(store + "/" + name);
    std::ofstream(packets.back(), std::ios::binary) << pelna::bench::makePacket(20, 5, static_cast<unsigned>(i + 1));
  }
  makeMailDirectory(empty, 0);
  makeMailDirectory(full, reports);
  const std::string report = full + "/netmail/" + std::to_string(reports + 1) + ".msg";

  std::vector<double> emptyTimes, fullTimes, backToBackTimes, dirTimes, lsTimes;
  bool failed = false;
  // One round more than counted: the first warms the caches.
  for (int r = 0; r <= rounds && !failed; ++r) {
    // Passes are minutes apart: the netmail directories' last changes (the reports taken
    // out again) are some seconds old when a pass starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(4500));
    linkPackets(packets, empty);
    const double e = timed({PELNA_BINARY}, empty);
    linkPackets(packets, full);
    const double f = timed({PELNA_BINARY}, full);
    failed = !fs::remove(report);
    // The same pass again at once, its directory changed a moment before.
    linkPackets(packets, full);
    const double b = timed({PELNA_BINARY}, full);
    failed = !fs::remove(report) || failed;
    fs::remove(empty + "/netmail/2.msg");
    if (failed) std::fprintf(stderr, "pelna wrote no report %s\n", report.c_str());
    const double d = timed({PELNA_COMMAND_BINARY, "/C", "DIR netmail/*.MSG >PELNA.TMP"}, full);
    const double l = timed({"/bin/ls", "-U", "netmail"}, full, full + "/ls.tmp");
    if (e < 0 || f < 0 || b < 0 || d < 0 || l < 0) {
      std::fprintf(stderr, "a run failed\n");
      failed = true;
    }
    if (r == 0) continue;
    emptyTimes.push_back(e);
    fullTimes.push_back(f);
    backToBackTimes.push_back(b);
    dirTimes.push_back(d);
    lsTimes.push_back(l);
  }
  fs::remove_all(root);
  if (failed) return 1;

  const double e = median(emptyTimes), f = median(fullTimes), b = median(backToBackTimes);
  const double d = median(dirTimes), l = median(lsTimes);
  std::printf("a point's pass over 3 packets, %d reports in the netmail directory, %d rounds (medians)\n", reports,
              rounds);
  std::printf("  pass, empty netmail directory   %8.1f ms\n", e * 1e3);
  std::printf("  pass, %6d reports kept        %8.1f ms\n", reports, f * 1e3);
  std::printf("  ratio                           %8.2f   (target: at most 4)\n", f / e);
  std::printf("  pass, right after another       %8.1f ms\n", b * 1e3);
  std::printf("the netmail directory's listing, %d files\n", reports);
  std::printf("  pelna-command DIR >PELNA.TMP    %8.1f ms\n", d * 1e3);
  std::printf("  ls -U                           %8.1f ms\n", l * 1e3);
  std::printf("  ratio                           %8.2f   (target: a few)\n", d / l);
  return 0;
}
