// The size of a year of a busy node's traffic history: 17,520 passes (one each half hour),
// each bringing from each of 5 links 40 messages over 100 areas, written by 2,000 posters
// (each in three areas of their own) from 300 nets; each message comes from two or three of
// the links, so more than half of what arrives is dupes. Every pass is recorded with
// history::recordPass, as pelna records it, its keys kept for the default 14 days.
//
//   pelna_history_size_bench [DAYS]     (365)

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "history/recorder.h"

namespace {

namespace fs = std::filesystem;
using pelna::history::AreaKind;

}  // namespace

int main(int argc, char** argv) {
  const int days = argc > 1 ? std::atoi(argv[1]) : 365;
  std::string templ = (fs::temp_directory_path() / "pelna-history-size-XXXXXX").string();
  const std::string root = ::mkdtemp(templ.data());
  const std::string path = root + "/history.sqlite";
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> posterOf(0, 1999), homeArea(0, 2), netOf(0, 299), copies(2, 3), linkOf(0, 4);
  std::uniform_int_distribution<int> size(300, 4000);
  const std::int64_t start = 1735689600;  // 2025-01-01 UTC
  std::uint64_t serial = 0;
  const auto began = std::chrono::steady_clock::now();
  for (int i = 0; i < days * 48; ++i) {
    pelna::history::PassTraffic traffic;
    traffic.packets.resize(5);
    for (int l = 0; l < 5; ++l) traffic.packets[static_cast<std::size_t>(l)].link = {2, 5020 + l, 100 + l, 0};
    std::map<std::string, std::int64_t> received;
    // 80 messages a pass, each from 2 or 3 links: about 200 arrive, 40 from each link.
    for (int m = 0; m < 80; ++m) {
      const int poster = posterOf(rng);
      const int area = (poster * 7 + homeArea(rng) * 31) % 100;
      const std::string tag = "AREA." + std::to_string(area);
      const std::string name = "Poster Number " + std::to_string(poster);
      const int net = netOf(rng);
      const std::uint64_t key = ++serial * 0x9e3779b97f4a7c15ull;
      const int bytes = size(rng);
      const int n = copies(rng), first = linkOf(rng);
      for (int c = 0; c < n; ++c) {
        pelna::history::PacketTraffic& packet = traffic.packets[static_cast<std::size_t>((first + c) % 5)];
        int index = -1;
        for (std::size_t a = 0; a < packet.areas.size(); ++a) {
          if (packet.areas[a].tag == tag) index = static_cast<int>(a);
        }
        if (index < 0) {
          index = static_cast<int>(packet.areas.size());
          packet.areas.push_back({false, tag, 0, 0, 0});
        }
        packet.areas[static_cast<std::size_t>(index)].messages += 1;
        packet.areas[static_cast<std::size_t>(index)].bytes += bytes;
        packet.posters.push_back({index, name, 1});
        packet.origins.push_back({index, 2, 5000 + net, 1});
        packet.keys.push_back({index, key});
        received[tag] += 1;
      }
    }
    pelna::history::PassEntry pass;
    pass.started = start + i * 1800;
    pass.ended = pass.started + 2;
    pass.mailDir = "/var/spool/ftn";
    pass.packets = 5;
    pass.report = "2.msg";
    pass.version = "1.2";
    pass.areas.push_back({0, AreaKind::netmail, "NETMAIL", 0, 0});
    for (const auto& [tag, n] : received) {
      pass.areas.push_back({static_cast<int>(pass.areas.size()), AreaKind::echo, tag, n, 0});
      pass.messages += n;
    }
    pelna::history::recordPass(path, pass, traffic);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::uintmax_t bytes = 0;
  for (const char* suffix : {"", "-wal"}) {
    std::error_code none;
    const std::uintmax_t n = fs::file_size(path + suffix, none);
    if (!none) bytes += n;
  }
  std::printf("%d days of 48 passes (200 messages from 5 links each, 100 areas, 2,000 posters, 300 nets)\n", days);
  std::printf("  recorded in                   %8.1f s (%.2f ms a pass)\n", seconds, seconds * 1e3 / (days * 48));
  std::printf("  the history's file and log    %8.1f MiB   (target: at most 100 MiB for a year)\n",
              static_cast<double>(bytes) / (1024.0 * 1024.0));
  fs::remove_all(root);
  return 0;
}
