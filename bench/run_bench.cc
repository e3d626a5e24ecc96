// The whole run against two ways of reading the same packets, side by side: the real pelna
// binary in a mail directory (unpack command `true`, listing, scan, deletion, report), one
// single-threaded read()+memchr pass over the packets, and the shell pipeline
// LC_ALL=C grep -aoh 'AREA:[^CR]*' *.pkt | sort | uniq -c. Medians over several rounds.
// Then the inbound: the same number of ZIP bundles of one packet each (random words, which
// pack about 1.8 to 1), the whole run with pelna-unpack as its unpack command against
// `xargs -P 8` unzip and an unzip loop over the same bundles, each into a fresh directory;
// and the demo's run against the same run over its packets with `true` as the unpack
// command. The whole run is also timed recording its pass in a history that already holds
// a year of passes (48 a day, 50 areas each), and the cost of recording printed; so is the
// same run over packets whose every message has its own MSGID (a hundred thousand dupe keys),
// and the demo's, with and without the history. Last, pelna-unpack past its byte bound
// (1,000 bundles of a 2 MB packet) against the same pass with the bound raised, and over
// 10,000 one-packet bundles against the all-core libarchive loop.
//
//   pelna_run_bench [PACKETS [MESSAGES [ROUNDS]]]     (100 packets of 1,000 messages, 7 rounds)
//   pelna_run_bench --unpack [ROUNDS]                 (the unpacker's cases alone, 3 rounds)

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
#include "history/schema.h"
#include "history/sqlite.h"
#include "maildir/names.h"
#include "platform/process.h"
#include "unpack/unpacker.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Runs a program in `cwd` with its output thrown away, our environment and `extra`; its exit
// status.
int run(const std::vector<std::string>& argv, const std::string& cwd, const std::vector<std::string>& extra = {},
        bool quiet = false) {
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  int error = 0;
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
  environment.insert(environment.end(), extra.begin(), extra.end());
  pelna::ProcessSetup setup{cwd, {{null, 1}}, extra.empty() ? nullptr : &environment};
  if (quiet) setup.descriptors.push_back({null, 2});
  const int pid = pelna::startProcess(argv, setup, error);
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

// A history holding a year of passes, 48 a day with 50 areas each, in one transaction.
void seedHistoryYear(const std::string& path) {
  pelna::history::Database db(path, pelna::history::OpenFor::writing);
  pelna::history::Transaction transaction(db);
  pelna::history::prepareForWriting(db);
  pelna::history::Statement pass(db,
                                 "INSERT INTO pass (started, ended, mail_dir, packets, messages, netmail, for_you, "
                                 "report, exit_status, version) VALUES (?1, ?1 + 2, '/var/spool/ftn', 3, 500, 0, 20, "
                                 "'2.msg', 0, '1.2')");
  pelna::history::Statement area(db, "INSERT INTO area VALUES (?1, ?2, ?3, ?4, 10, 1)");
  const std::int64_t start = 1735689600;  // 2025-01-01 UTC
  for (int i = 0; i < 365 * 48; ++i) {
    pass.bind(1, start + i * 1800).run();
    area.bind(1, db.lastInsertId());
    for (int row = 0; row < 50; ++row) {
      area.bind(2, row).bindText(3, row == 0 ? "netmail" : "echo");
      area.bindBlob(4, row == 0 ? std::string("NETMAIL") : "AREA." + std::to_string(row)).run();
    }
  }
  pelna::history::noteAreasSeen(db, 1, db.lastInsertId());
  transaction.commit();
}

// Writes PELNA.CFG with `unpack` as the unpack command.
void writeConfig(const std::string& mail, const std::string& unpack) {
  std::ofstream(mail + "/" + pelna::maildir::kConfigFile, std::ios::binary)
      << "5020\r\n100\r\n0\r\nJane Doe\r\nnetmail/\r\ninbound/\r\n" << unpack << "\r\n";
}

// A fresh directory under `root` for one round of one case.
std::string freshDirectory(const std::string& root) {
  static int n = 0;
  const std::string dir = root + "/round" + std::to_string(++n);
  fs::create_directories(dir);
  return dir;
}

// Zips `bundles` packets of `messages` messages each, one a bundle, into `inbound` (8 zip
// processes at a time); the bundles' paths, or none when zip failed.
std::vector<std::string> makeBundles(const std::string& src, const std::string& inbound, int bundles, int messages,
                                     std::uintmax_t& packetBytes, std::uintmax_t& bundleBytes) {
  std::vector<std::string> zipped;
  std::vector<std::thread> packers;
  std::vector<int> status(static_cast<std::size_t>(bundles));
  for (int i = 0; i < bundles; ++i) {
    char name[32], bundle[32];
    std::snprintf(name, sizeof name, "%08x.pkt", 0x2a930000u + static_cast<unsigned>(i));
    std::snprintf(bundle, sizeof bundle, "%08x.mo0", 0x1000u + static_cast<unsigned>(i));
    std::ofstream(src + "/" + name, std::ios::binary)
        << pelna::bench::makeWordPacket(messages, 50, static_cast<unsigned>(i + 1));
    packetBytes += fs::file_size(src + "/" + name);
    zipped.push_back(inbound + "/" + bundle);
  }
  for (int i = 0; i < bundles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%08x.pkt", 0x2a930000u + static_cast<unsigned>(i));
    packers.emplace_back([&, i, name = std::string(name)] {
      status[static_cast<std::size_t>(i)] = run({"/usr/bin/zip", "-q", "-j", zipped[static_cast<std::size_t>(i)] + ".zip", src + "/" + name}, src);
    });
    if (packers.size() == 8 || i + 1 == bundles) {
      for (std::thread& t : packers) t.join();
      packers.clear();
    }
  }
  for (int i = 0; i < bundles; ++i) {
    const std::string& z = zipped[static_cast<std::size_t>(i)];
    if (status[static_cast<std::size_t>(i)] != 0) {
      std::fprintf(stderr, "zip ended with status %d (is zip installed?)\n", status[static_cast<std::size_t>(i)]);
      return {};
    }
    fs::rename(z + ".zip", z);
    bundleBytes += fs::file_size(z);
  }
  return zipped;
}

// Times `argv` in a fresh directory under `root`, removed afterwards.
double timeInFresh(const std::string& root, const std::vector<std::string>& argv) {
  const std::string dir = freshDirectory(root);
  const auto start = Clock::now();
  run(argv, dir);
  const double t = secondsSince(start);
  fs::remove_all(dir);
  return t;
}

// A hub's pass: `bundles` bundles of one small packet each, the whole run and pelna-unpack
// alone against the all-core libarchive loop.
int hubBench(const std::string& root, int bundles, int rounds) {
  const std::string src = root + "/hub-src", inbound = root + "/hub-inbound", mail = root + "/hub-mail";
  fs::create_directories(src);
  fs::create_directories(inbound);
  fs::create_directories(mail + "/netmail");
  std::uintmax_t packetBytes = 0, bundleBytes = 0;
  const std::vector<std::string> zipped = makeBundles(src, inbound, bundles, 5, packetBytes, bundleBytes);
  if (zipped.empty()) return 1;
  fs::remove_all(src);
  fs::create_symlink(inbound, mail + "/inbound");
  writeConfig(mail, PELNA_UNPACK_BINARY " --recount");
  std::vector<std::string> loop{PELNA_LIBARCHIVE_LOOP};
  loop.insert(loop.end(), zipped.begin(), zipped.end());
  std::vector<double> pelnaTimes, unpackTimes, loopTimes;
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    if (run({PELNA_BINARY}, mail) != 0) {
      std::fprintf(stderr, "pelna failed on the hub's bundles\n");
      return 1;
    }
    pelnaTimes.push_back(secondsSince(start));
    unpackTimes.push_back(timeInFresh(root, {PELNA_UNPACK_BINARY, inbound + "/*.*"}));
    loopTimes.push_back(timeInFresh(root, loop));
  }
  const double p = median(pelnaTimes), u = median(unpackTimes), l = median(loopTimes);
  std::printf("a hub's pass: %d ZIP bundles of one packet of 5 messages, %.1f MB in %.1f MB\n", bundles,
              static_cast<double>(packetBytes) / 1e6, static_cast<double>(bundleBytes) / 1e6);
  std::printf("  pelna with pelna-unpack       %8.1f ms\n", p * 1e3);
  std::printf("  pelna-unpack alone            %8.1f ms\n", u * 1e3);
  std::printf("  all-core libarchive loop      %8.1f ms\n", l * 1e3);
  std::printf("  pelna / libarchive loop       %8.2f   (target: at most 2)\n", p / l);
  std::printf("  pelna-unpack / libarchive loop%8.2f\n", u / l);
  return 0;
}

// pelna-unpack alone over `bundles` ZIP bundles of one packet of `messages` messages, in
// a fresh directory each round, with `extra` in its environment.
double unpackAlone(const std::string& root, const std::string& inbound, int rounds,
                   const std::vector<std::string>& extra = {}) {
  std::vector<double> times;
  for (int r = 0; r < rounds; ++r) {
    const std::string dir = freshDirectory(root);
    const auto start = Clock::now();
    run({PELNA_UNPACK_BINARY, inbound + "/*.*"}, dir, extra, true);
    times.push_back(secondsSince(start));
    fs::remove_all(dir);
  }
  return median(times);
}

// Past the bound: 1,000 bundles of a 2 MB packet each, more than the default bound of
// 1024 MiB holds, against the same pass with the bound raised past them all.
int pastTheBoundBench(const std::string& root, int rounds) {
  const std::string src = root + "/bound-src", inbound = root + "/bound-inbound";
  fs::create_directories(src);
  fs::create_directories(inbound);
  std::uintmax_t packetBytes = 0, bundleBytes = 0;
  const std::vector<std::string> zipped = makeBundles(src, inbound, 1000, 1000, packetBytes, bundleBytes);
  if (zipped.empty()) return 1;
  fs::remove_all(src);
  const double bounded = unpackAlone(root, inbound, rounds);
  const double raised = unpackAlone(root, inbound, rounds, {"PELNA_UNPACK_LIMIT_MB=8192"});
  fs::remove_all(inbound);
  std::printf("past the bound: 1000 ZIP bundles of one packet, %.0f MB of packets in %.0f MB\n",
              static_cast<double>(packetBytes) / 1e6, static_cast<double>(bundleBytes) / 1e6);
  std::printf("  pelna-unpack, bound 1024 MiB  %8.1f ms\n", bounded * 1e3);
  std::printf("  pelna-unpack, bound raised    %8.1f ms\n", raised * 1e3);
  std::printf("  bounded / raised              %8.2f   (target: at most 1.5)\n", bounded / raised);
  return 0;
}

// Many small bundles: 10,000 ZIP bundles of one packet of 5 messages, pelna-unpack alone
// and the whole run against the all-core libarchive loop. A pass places the first 1,000
// packets (what one pass counts) and reads, keys and refuses the others.
int manyBundlesBench(const std::string& root, int rounds) {
  const std::string src = root + "/many-src", inbound = root + "/many-inbound", mail = root + "/many-mail";
  fs::create_directories(src);
  fs::create_directories(inbound);
  fs::create_directories(mail + "/netmail");
  std::uintmax_t packetBytes = 0, bundleBytes = 0;
  const std::vector<std::string> zipped = makeBundles(src, inbound, 10000, 5, packetBytes, bundleBytes);
  if (zipped.empty()) return 1;
  fs::remove_all(src);
  fs::create_symlink(inbound, mail + "/inbound");
  writeConfig(mail, PELNA_UNPACK_BINARY " --recount");
  std::vector<std::string> loop{PELNA_LIBARCHIVE_LOOP};
  loop.insert(loop.end(), zipped.begin(), zipped.end());
  std::vector<double> pelnaTimes, loopTimes;
  for (int r = 0; r < rounds; ++r) {
    // One pass places the 1,000 packets it counts; the rest wait, and the run says so.
    const auto start = Clock::now();
    run({PELNA_BINARY}, mail, {}, true);
    pelnaTimes.push_back(secondsSince(start));
    for (const auto& e : fs::directory_iterator(mail)) {
      if (e.path().extension() == ".pkt" || e.path().filename() == "pelna.cnt") fs::remove(e.path());
    }
    loopTimes.push_back(timeInFresh(root, loop));
  }
  const double u = unpackAlone(root, inbound, rounds), p = median(pelnaTimes), l = median(loopTimes);
  fs::remove_all(inbound);
  fs::remove_all(mail);
  std::printf("many bundles: 10000 ZIP bundles of one packet of 5 messages, %.1f MB in %.1f MB\n",
              static_cast<double>(packetBytes) / 1e6, static_cast<double>(bundleBytes) / 1e6);
  std::printf("  pelna with pelna-unpack       %8.1f ms\n", p * 1e3);
  std::printf("  pelna-unpack alone            %8.1f ms\n", u * 1e3);
  std::printf("  all-core libarchive loop      %8.1f ms\n", l * 1e3);
  std::printf("  pelna-unpack / libarchive loop%8.2f   (target: at most 1.5)\n", u / l);
  std::printf("  pelna / libarchive loop       %8.2f   (target: at most 2)\n", p / l);
  return 0;
}

int inboundBench(int bundles, int messages, int rounds) {
  std::string templ = (fs::temp_directory_path() / "pelna-inbound-bench-XXXXXX").string();
  const std::string root = ::mkdtemp(templ.data());
  const std::string src = root + "/src", inbound = root + "/inbound";
  fs::create_directories(src);
  fs::create_directories(inbound);
  std::uintmax_t packetBytes = 0, bundleBytes = 0;
  const std::vector<std::string> zipped = makeBundles(src, inbound, bundles, messages, packetBytes, bundleBytes);
  if (zipped.empty()) return 1;
  fs::remove_all(src);
  std::string list;
  for (const std::string& z : zipped) list += "'" + z + "' ";
  const std::string xargs = "printf '%s\\n' " + list + "| xargs -P 8 -n 1 unzip -qq -o -j";
  const std::string loop = "for f in " + list + "; do unzip -qq -o -j \"$f\"; done";
  const std::string mail = root + "/mail";
  fs::create_directories(mail + "/netmail");
  fs::create_symlink(inbound, mail + "/inbound");
  // Every round unpacks the same bundles again, as the first pass over them does.
  writeConfig(mail, PELNA_UNPACK_BINARY " --recount");

  // The demo: its bundles, and its packets for the run with `true`.
  const std::string demo = root + "/demo", demoTrue = root + "/demo-true";
  for (const std::string& d : {demo, demoTrue}) {
    fs::create_directories(d + "/netmail");
    fs::create_directories(d + "/inbound");
  }
  for (const auto& e : fs::directory_iterator(std::string(PELNA_SOURCE_DIR) + "/demo/inbound")) {
    fs::copy_file(e.path(), demo + "/inbound/" + e.path().filename().string());
  }
  const std::string demoPackets = root + "/demo-packets";
  fs::create_directories(demoPackets);
  if (run({PELNA_UNPACK_BINARY, demo + "/inbound/*.*"}, demoPackets) != 0) {
    std::fprintf(stderr, "pelna-unpack could not unpack the demo's bundles\n");
    return 1;
  }
  for (const char* left : {pelna::maildir::kJournal, pelna::maildir::kLockFile, pelna::maildir::kCountedRecord}) {
    fs::remove(demoPackets + "/" + left);
  }
  writeConfig(demo, PELNA_UNPACK_BINARY " --recount");
  writeConfig(demoTrue, "true");
  // The demo's pass recorded in a history that holds a year of passes already.
  const std::string demoHistory = root + "/demo-history.sqlite";
  seedHistoryYear(demoHistory);

  std::vector<std::string> libarchiveLoop{PELNA_LIBARCHIVE_LOOP};
  libarchiveLoop.insert(libarchiveLoop.end(), zipped.begin(), zipped.end());
  std::vector<double> pelnaTimes, xargsTimes, loopTimes, demoTimes, demoTrueTimes, libarchiveTimes, demoHistoryTimes,
      demoTrueHistoryTimes;
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    int status = run({PELNA_BINARY}, mail);
    pelnaTimes.push_back(secondsSince(start));
    if (status != 0) {
      std::fprintf(stderr, "pelna ended with status %d\n", status);
      return 1;
    }
    std::string dir = freshDirectory(root);
    start = Clock::now();
    run({"/bin/bash", "-c", xargs}, dir);
    xargsTimes.push_back(secondsSince(start));
    fs::remove_all(dir);
    dir = freshDirectory(root);
    start = Clock::now();
    run({"/bin/bash", "-c", loop}, dir);
    loopTimes.push_back(secondsSince(start));
    fs::remove_all(dir);

    libarchiveTimes.push_back(timeInFresh(root, libarchiveLoop));

    start = Clock::now();
    run({PELNA_BINARY}, demo);
    demoTimes.push_back(secondsSince(start));
    for (const auto& e : fs::directory_iterator(demoPackets)) {
      fs::create_hard_link(e.path(), demoTrue + "/" + e.path().filename().string());
    }
    start = Clock::now();
    run({PELNA_BINARY}, demoTrue);
    demoTrueTimes.push_back(secondsSince(start));

    start = Clock::now();
    run({PELNA_BINARY}, demo, {"PELNA_HISTORY=" + demoHistory});
    demoHistoryTimes.push_back(secondsSince(start));
    for (const auto& e : fs::directory_iterator(demoPackets)) {
      fs::create_hard_link(e.path(), demoTrue + "/" + e.path().filename().string());
    }
    start = Clock::now();
    run({PELNA_BINARY}, demoTrue, {"PELNA_HISTORY=" + demoHistory});
    demoTrueHistoryTimes.push_back(secondsSince(start));
  }
  const int hub = hubBench(root, 1000, rounds);
  const int bound = pastTheBoundBench(root, std::min(rounds, 3));
  const int many = manyBundlesBench(root, std::min(rounds, 3));
  fs::remove_all(root);

  const double p = median(pelnaTimes), x = median(xargsTimes), l = median(loopTimes), la = median(libarchiveTimes);
  const double d = median(demoTimes), dt = median(demoTrueTimes);
  std::printf("\n%d ZIP bundles of one packet, %d messages each: %.0f MB of packets in %.0f MB, %zu cores\n",
              bundles, messages, static_cast<double>(packetBytes) / 1e6, static_cast<double>(bundleBytes) / 1e6,
              pelna::unpack::threadsFor(1000));
  std::printf("  pelna with pelna-unpack       %8.1f ms\n", p * 1e3);
  std::printf("  xargs -P 8 unzip              %8.1f ms\n", x * 1e3);
  std::printf("  unzip, one after the other    %8.1f ms\n", l * 1e3);
  std::printf("  all-core libarchive loop      %8.1f ms\n", la * 1e3);
  std::printf("  pelna / xargs -P 8 unzip      %8.2f   (target: at most 0.5)\n", p / x);
  std::printf("  unzip loop / pelna            %8.2f   (target: at least 10)\n", l / p);
  std::printf("  pelna / libarchive loop       %8.2f   (target: at most 1.3)\n", p / la);
  std::printf("the demo (three bundles and a nodelist)\n");
  std::printf("  pelna with pelna-unpack       %8.1f ms\n", d * 1e3);
  std::printf("  pelna over its packets, true  %8.1f ms\n", dt * 1e3);
  std::printf("  ratio                         %8.2f   (target: at most 2)\n", d / dt);
  const double dh = median(demoHistoryTimes), dth = median(demoTrueHistoryTimes);
  std::printf("the demo recording its pass in a history of a year\n");
  std::printf("  pelna with pelna-unpack       %8.1f ms, with PELNA_HISTORY / without %.2f (target: at most 1.05)\n",
              dh * 1e3, dh / d);
  std::printf("  pelna over its packets, true  %8.1f ms, with PELNA_HISTORY / without %.2f\n", dth * 1e3, dth / dt);
  return std::max({hub, bound, many});
}

}  // namespace

int main(int argc, char** argv) {
  // --unpack ROUNDS: only the unpacker's own cases (the hub, past the bound, many bundles).
  if (argc > 1 && std::string(argv[1]) == "--unpack") {
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    std::string templ = (fs::temp_directory_path() / "pelna-unpack-bench-XXXXXX").string();
    const std::string root = ::mkdtemp(templ.data());
    const int status = std::max({hubBench(root, 1000, rounds), pastTheBoundBench(root, rounds), manyBundlesBench(root, rounds)});
    fs::remove_all(root);
    return status;
  }
  const int packets = argc > 1 ? std::atoi(argv[1]) : 100;
  const int messages = argc > 2 ? std::atoi(argv[2]) : 1000;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 7;
  std::string templ = (fs::temp_directory_path() / "pelna-run-bench-XXXXXX").string();
  const std::string root = ::mkdtemp(templ.data());
  const std::string store = root + "/store", mail = root + "/mail";
  fs::create_directories(store);
  fs::create_directories(mail + "/netmail");
  fs::create_directories(mail + "/inbound");
  std::ofstream(mail + "/" + pelna::maildir::kConfigFile, std::ios::binary)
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

  const std::string history = root + "/history.sqlite";
  auto seeding = Clock::now();
  seedHistoryYear(history);
  const double seeded = secondsSince(seeding);

  std::vector<double> pelnaTimes, historyTimes, recordingTimes, readTimes, grepTimes;
  for (int r = 0; r < rounds; ++r) {
    // pelna deletes what it counts: it gets links to the stored packets.
    for (const std::string& p : paths) fs::create_hard_link(p, mail + "/" + fs::path(p).filename().string());
    auto start = Clock::now();
    int status = run({PELNA_BINARY}, mail);
    pelnaTimes.push_back(secondsSince(start));
    if (status != 0) {
      std::fprintf(stderr, "pelna ended with status %d\n", status);
      return 1;
    }
    for (const std::string& p : paths) fs::create_hard_link(p, mail + "/" + fs::path(p).filename().string());
    start = Clock::now();
    status = run({PELNA_BINARY}, mail, {"PELNA_HISTORY=" + history});
    historyTimes.push_back(secondsSince(start));
    recordingTimes.push_back(historyTimes.back() - pelnaTimes.back());
    if (status != 0) {
      std::fprintf(stderr, "pelna with a history ended with status %d\n", status);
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
  const double historyBytes = static_cast<double>(fs::file_size(history));

  // The same packets but each message with its own MSGID, into a new history each round: a
  // hundred thousand keys to look up and keep.
  const std::string distinctStore = root + "/distinct";
  fs::create_directories(distinctStore);
  std::vector<std::string> distinctPaths;
  for (int i = 0; i < packets; ++i) {
    distinctPaths.push_back(distinctStore + "/" + fs::path(paths[static_cast<std::size_t>(i)]).filename().string());
    std::ofstream(distinctPaths.back(), std::ios::binary)
        << pelna::bench::makePacket(messages, 50, static_cast<unsigned>(i + 1), true);
  }
  readPass(distinctPaths);
  std::vector<double> distinctTimes, distinctWithout;
  for (int r = 0; r < rounds; ++r) {
    for (const std::string& p : distinctPaths) fs::create_hard_link(p, mail + "/" + fs::path(p).filename().string());
    auto start = Clock::now();
    run({PELNA_BINARY}, mail);
    distinctWithout.push_back(secondsSince(start));
    const std::string fresh = root + "/distinct-" + std::to_string(r) + ".sqlite";
    for (const std::string& p : distinctPaths) fs::create_hard_link(p, mail + "/" + fs::path(p).filename().string());
    start = Clock::now();
    if (run({PELNA_BINARY}, mail, {"PELNA_HISTORY=" + fresh}) != 0) {
      std::fprintf(stderr, "pelna with a history of distinct keys failed\n");
      return 1;
    }
    distinctTimes.push_back(secondsSince(start));
  }
  const double distinctBytes = static_cast<double>(fs::file_size(root + "/distinct-0.sqlite"));
  fs::remove_all(root);

  const double p = median(pelnaTimes), rd = median(readTimes), g = median(grepTimes);
  const double h = median(historyTimes), recording = median(recordingTimes);
  std::printf("%d packets, %d messages each, %.0f MB, %u cores, %d rounds (medians)\n", packets, messages,
              static_cast<double>(bytes) / 1e6, std::thread::hardware_concurrency(), rounds);
  std::printf("  pelna, the whole run          %8.1f ms\n", p * 1e3);
  std::printf("  one read()+memchr pass        %8.1f ms\n", rd * 1e3);
  std::printf("  grep | sort | uniq -c         %8.1f ms\n", g * 1e3);
  std::printf("  pelna / read pass             %8.2f   (target: at most 1)\n", p / rd);
  std::printf("  grep pipeline / pelna         %8.2f   (target: at least 5)\n", g / p);
  std::printf("the whole run recording its pass in a history of a year (%d passes, %.0f MB, seeded in %.1f s)\n",
              365 * 48, historyBytes / 1e6, seeded);
  std::printf("  pelna with PELNA_HISTORY      %8.1f ms\n", h * 1e3);
  std::printf("  recording (paired rounds)     %8.1f ms\n", recording * 1e3);
  std::printf("  recording / the whole run     %8.3f\n", recording / p);
  std::printf("  with PELNA_HISTORY / without  %8.2f   (target: at most 1.5)\n", h / p);
  const double dw = median(distinctWithout), dh = median(distinctTimes);
  std::printf("the same packets, each message with its own MSGID, in a new history (%.0f MB after the pass)\n",
              distinctBytes / 1e6);
  std::printf("  pelna without a history       %8.1f ms\n", dw * 1e3);
  std::printf("  pelna with PELNA_HISTORY      %8.1f ms\n", dh * 1e3);
  std::printf("  with PELNA_HISTORY / without  %8.2f\n", dh / dw);
  return inboundBench(packets, messages, rounds);
}
