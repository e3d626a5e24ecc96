// Throughput of the packet walker against a plain read-and-memchr pass over the same bytes.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "bench/packets.h"
#include "bench/read_pass.h"
#include "dos_io/file_slot.h"
#include "platform/platform_posix.h"
#include "scan/walker.h"

namespace {

// The directory is made on the first call and its path kept for the process, so every later call,
// including the removal at the end of main, gets the same one. mkdtemp fills in the X's in place,
// hence the writable string.
std::string tempDir() {
  static std::string dir = [] {
    std::string t = (std::filesystem::temp_directory_path() / "pelna-bench-XXXXXX").string();
    return std::string(::mkdtemp(t.data()));
  }();
  return dir;
}

// An existing file is reused as it is, so a name must stand for one content: other bytes under the
// same name would be ignored.
std::string packetFile(const std::string& name, const std::string& bytes) {
  const std::string path = tempDir() + "/" + name;
  if (!std::filesystem::exists(path)) std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// Megabytes per second measured for each benchmark, for the ratio printed at the end.
std::map<std::string, double> mbPerSecond;

// A later call for the same name replaces the earlier figure. The library may run a benchmark
// function several times while it settles the iteration count, and the last run's figure stays.
void record(const std::string& name, double bytes, double seconds) {
  if (seconds > 0) mbPerSecond[name] = bytes / seconds / 1e6;
}

void walkFile(benchmark::State& state, const std::string& label, const std::string& path) {
  pelna::PosixFileSystem files;
  const auto size = static_cast<double>(std::filesystem::file_size(path));
  double messages = 0, bytes = 0, seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // A fresh table each iteration keeps counts from adding up across scans. Its construction is
    // timed, the summing of the rows below is not.
    pelna::AreaTable table = pelna::AreaTable::countsOnly();
    pelna::scanPacket(files, path, "Jane Doe", table);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bytes += size;
    double counted = table.netmail.received.value();
    for (const pelna::AreaRow& row : table.areas) counted += row.received.value();
    messages += counted;
    benchmark::DoNotOptimize(table.areas.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["messages/s"] = benchmark::Counter(messages, benchmark::Counter::kIsRate);
  record("walker " + label, bytes, seconds);
}

void countNuls(benchmark::State& state, const std::string& label, const std::string& path) {
  std::string buffer(64 * 1024, '\0');
  double bytes = 0, seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // countNulsIn itself adds what it read to `bytes`, so the loop must not add the size again.
    const long nuls = pelna::bench::countNulsIn(path, buffer, bytes);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(nuls);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  record("baseline " + label, bytes, seconds);
}

const std::string& realistic() {
  static const std::string p = packetFile("realistic.pkt", pelna::bench::makePacket(1000, 50, 1));
  return p;
}
// Areas are drawn at random, so 1000 messages over 1000 areas hit roughly 630 different ones.
const std::string& manyAreas() {
  static const std::string p = packetFile("areas.pkt", pelna::bench::makePacket(1000, 1000, 2));
  return p;
}
// 2200 is close to the mean message: text averages 2148 bytes and the header fields add about 70.
// For 1 MiB that gives 1048576 / 2200 = 476 messages.
std::string ofMegabytes(int mb) {
  const int messages = mb * 1024 * 1024 / 2200;
  return packetFile("size" + std::to_string(mb) + ".pkt", pelna::bench::makePacket(messages, 50, 3));
}

void BM_WalkerRealistic(benchmark::State& s) { walkFile(s, "realistic", realistic()); }
void BM_BaselineRealistic(benchmark::State& s) { countNuls(s, "realistic", realistic()); }
void BM_Walker1000Areas(benchmark::State& s) { walkFile(s, "1000 areas", manyAreas()); }
void BM_Baseline1000Areas(benchmark::State& s) { countNuls(s, "1000 areas", manyAreas()); }
void BM_WalkerBySize(benchmark::State& s) {
  // The label must match the size strings in main, such as "16 MiB", or the figure is not printed.
  walkFile(s, std::to_string(s.range(0)) + " MiB", ofMegabytes(static_cast<int>(s.range(0))));
}

BENCHMARK(BM_WalkerRealistic);
BENCHMARK(BM_BaselineRealistic);
BENCHMARK(BM_Walker1000Areas);
BENCHMARK(BM_Baseline1000Areas);
BENCHMARK(BM_WalkerBySize)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const char* label : {"realistic", "1000 areas"}) {
    // A benchmark left out by a command-line filter has no entry; operator[] then yields 0, and
    // the check below keeps a missing baseline from being divided by.
    const double w = mbPerSecond["walker " + std::string(label)];
    const double b = mbPerSecond["baseline " + std::string(label)];
    if (b > 0) std::printf("%-10s walker %8.1f MB/s  baseline %8.1f MB/s  ratio walker/baseline %.2f\n", label, w, b, w / b);
  }
  for (const char* size : {"1 MiB", "16 MiB", "64 MiB"}) {
    const double w = mbPerSecond["walker " + std::string(size)];
    if (w > 0) std::printf("%-10s walker %8.1f MB/s\n", size, w);
  }
  std::filesystem::remove_all(tempDir());
  return 0;
}
