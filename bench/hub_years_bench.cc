// What a hub's years cost pelna-unpack: a pass over an inbound of bundles that stay
// (counted by earlier passes), to be run beside an earlier unpacker (UNPACKER), and over
// an inbound where a tosser set bundles aside, beside the same pass with an empty record. Real binary, real files; wall time
// (median of the rounds), the unpacker's peak resident memory and its standard error.
//
//   pelna_hub_years_bench [BUNDLES [SET_ASIDE [ROUNDS [UNPACKER]]]]

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform_posix.h"
#include "unpack/bundle_key.h"

namespace fs = std::filesystem;

namespace {

struct Pass {
  double seconds = 0;
  long peakKiB = 0;
  std::uintmax_t errBytes = 0;
  int status = 0;
};

// Runs the unpacker on inbound/*.* in `mail`, with `env` added.
Pass run(const std::string& unpacker, const std::string& mail, const std::vector<std::string>& env) {
  const std::string err = mail + "/../err";
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(mail.c_str()) != 0) ::_exit(97);
    const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 2);
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    ::execl(unpacker.c_str(), unpacker.c_str(), "inbound/*.*", static_cast<char*>(nullptr));
    ::_exit(98);
  }
  int status = 0;
  struct rusage use {};
  ::wait4(pid, &status, 0, &use);
  Pass p;
  p.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  p.peakKiB = use.ru_maxrss;
  p.errBytes = fs::file_size(err);
  p.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return p;
}

// Removes what a pass placed or left: its packets, its journal (and the record when `record`).
void tidy(const std::string& mail, bool record) {
  for (const auto& e : fs::directory_iterator(mail)) {
    const std::string n = e.path().filename().string();
    if (n == "inbound" || n == "pelna.lck" || (record && n == "pelna.cnt")) continue;
    fs::remove_all(e.path());
  }
}

// The median of `rounds` passes, `before` run before each.
Pass median(int rounds, const std::function<void()>& before, const std::function<Pass()>& pass) {
  std::vector<Pass> all;
  for (int i = 0; i < rounds; ++i) {
    before();
    all.push_back(pass());
  }
  std::sort(all.begin(), all.end(), [](const Pass& a, const Pass& b) { return a.seconds < b.seconds; });
  return all[all.size() / 2];
}

void show(const char* what, const Pass& p) {
  std::printf("  %-44s %9.1f ms %7.1f MiB %9ju B stderr  (status %d)\n", what, p.seconds * 1e3, p.peakKiB / 1024.0,
              p.errBytes, p.status);
}

// The `n` low bytes of `v`, low byte first.
std::string le(std::uint64_t v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
  return s;
}

// A ZIP archive of one stored entry.
std::string storedZip(const std::string& name, const std::string& data) {
  const std::uint32_t crc =
      static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  const std::string sizes = le(crc, 4) + le(data.size(), 4) + le(data.size(), 4);
  const std::string local = le(0x04034b50, 4) + le(10, 2) + le(0, 2) + le(0, 2) + le(0, 4) + sizes +
                            le(name.size(), 2) + le(0, 2) + name + data;
  const std::string central = le(0x02014b50, 4) + le(0x031e, 2) + le(10, 2) + le(0, 2) + le(0, 2) + le(0, 4) + sizes +
                              le(name.size(), 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(0, 2) +
                              le(0100644u << 16, 4) + le(0, 4) + name;
  return local + central + le(0x06054b50, 4) + le(0, 2) + le(0, 2) + le(1, 2) + le(1, 2) + le(central.size(), 4) +
         le(local.size(), 4) + le(0, 2);
}

std::string bundleOf(int i) {
  char pkt[64];
  std::snprintf(pkt, sizeof pkt, "a bundle's packet %08d", i);
  return storedZip("a.pkt", std::string(pkt) + std::string(16000, static_cast<char>('a' + i % 26)));
}

std::string nameOf(int i, const char* suffix) {
  char name[40];
  std::snprintf(name, sizeof name, "%08x.mo0%s", 0x10000000u + static_cast<unsigned>(i), suffix);
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  const int bundles = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int asideCount = argc > 2 ? std::atoi(argv[2]) : 100000;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  const std::string unpacker = argc > 4 ? argv[4] : PELNA_UNPACK_BINARY;
  char templ[] = "/tmp/pelna-hub-years-XXXXXX";
  const std::string root = ::mkdtemp(templ);
  pelna::PosixFileSystem files;

  // Bundles that stay: no tosser runs. Their keys are in the record, as earlier passes
  // left it; the first pass of the rounds' set learns their files.
  {
    const std::string mail = root + "/stay", inbound = mail + "/inbound";
    fs::create_directories(inbound);
    std::string record;
    for (int i = 0; i < bundles; ++i) {
      const std::string path = inbound + "/" + nameOf(i, "");
      std::ofstream(path, std::ios::binary) << bundleOf(i);
      record += pelna::unpack::bundleKey(files, path) + "\n";
    }
    std::printf("%d bundles that stay in the inbound, counted by earlier passes (%s)\n", bundles, unpacker.c_str());
    const auto withRecord = [&] {
      tidy(mail, false);
      std::ofstream(mail + "/pelna.cnt", std::ios::binary) << record;
    };
    withRecord();
    const Pass first = run(unpacker, mail, {});
    const Pass steady = median(rounds, [&] { tidy(mail, true); }, [&] { return run(unpacker, mail, {}); });
    // With an empty record the same inbound would be unpacked, past the packets' bound:
    // the pass is measured beside an earlier unpacker's (UNPACKER) instead.
    show("the first pass with the record", first);
    show("the passes after it", steady);
    std::printf("  (target: at most 1 KB of standard error)\n");
    fs::remove_all(mail);
  }

  // Bundles a tosser set aside (*.bad, their times kept), their keys in the record, and
  // one new bundle a pass.
  {
    const std::string mail = root + "/aside", inbound = mail + "/inbound";
    fs::create_directories(inbound);
    std::string record;
    const std::string bytes = bundleOf(0);
    for (int i = 0; i < asideCount; ++i) {
      const std::string path = inbound + "/" + nameOf(i, ".bad");
      std::ofstream(path, std::ios::binary) << bytes;
      struct stat st {};
      ::stat(path.c_str(), &st);
      char sha[65];
      std::snprintf(sha, sizeof sha, "%064x", i);
      record += pelna::unpack::bundleKeyStem(st) + sha + "\n";
    }
    std::ofstream(inbound + "/" + nameOf(asideCount, ""), std::ios::binary) << bundleOf(asideCount);
    std::printf("%d bundles set aside in the inbound, their keys in the record, one new bundle\n", asideCount);
    const Pass empty = median(rounds, [&] { tidy(mail, false); }, [&] { return run(unpacker, mail, {}); });
    const Pass kept = median(rounds, [&] {
      tidy(mail, false);
      std::ofstream(mail + "/pelna.cnt", std::ios::binary) << record;
    }, [&] { return run(unpacker, mail, {}); });
    show("the pass with an empty record", empty);
    show("set aside within PELNA_UNPACK_KEEP_DAYS", kept);
    std::printf("  kept / empty record %.2f\n", kept.seconds / empty.seconds);
    // Set aside longer ago than the days they keep their keys: the first pass forgets
    // them, the passes after it meet the record a hub keeps over the years.
    ::sleep(1);
    const std::vector<std::string> expired{"PELNA_UNPACK_KEEP_DAYS=0"};
    tidy(mail, false);
    std::ofstream(mail + "/pelna.cnt", std::ios::binary) << record;
    const Pass forgetting = run(unpacker, mail, expired);
    const Pass after = median(rounds, [&] { tidy(mail, true); }, [&] { return run(unpacker, mail, expired); });
    const Pass emptyExpired = median(rounds, [&] { tidy(mail, false); }, [&] { return run(unpacker, mail, expired); });
    show("set aside longer ago: the pass that forgets", forgetting);
    show("set aside longer ago: the passes after it", after);
    show("the same with an empty record", emptyExpired);
    std::printf("  after / empty record %.2f   (target: at most 2, at most 64 MiB)\n", after.seconds / emptyExpired.seconds);
  }
  fs::remove_all(root);
  return 0;
}
