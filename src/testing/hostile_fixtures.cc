// Writes the hostile bundles of the memory and time benchmark, one directory each under
// the directory given: DIR/NAME/00000002.mo0, and DIR/NAME/env with more of the
// unpacker's environment where the row needs it. Rows whose tool is missing are left out.
//
//   pelna_hostile_fixtures DIR

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "testing/seven_zip.h"
#include "testing/stored_zip.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is closed at the end of the statement, so a program started next, or a
// truncate, finds the bytes already written.
void writeAll(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Runs the program in `dir` with its output thrown away; true when it succeeded.
bool run(const std::vector<std::string>& argv, const std::string& dir) {
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  int error = 0;
  const int pid = pelna::startProcess(argv, {dir, {{null, 1}}, nullptr}, error);
  ::close(null);
  return pid >= 0 && pelna::waitForProcess(pid) == 0;
}

// 58 filler bytes, twenty times the same 50 bytes of AREA line and text, and two zero bytes: 1,060
// bytes in all. The zeros are added by count because a string literal would end at the first one.
std::string packet() {
  std::string p(58, 'H');
  for (int i = 0; i < 20; ++i) p += "AREA:UNO\rhola, a line of text as a message has it\r";
  return p + std::string(2, '\0');
}

// One bundle to make. An empty `tool` means the bundle is built in memory and needs no program;
// otherwise it is the path checked before `make` is called. `make` gets a directory that already
// exists and returns false when the bundle could not be made.
struct Row {
  const char* name;
  const char* tool;
  std::function<bool(const std::string& dir)> make;  // writes dir/00000002.mo0 (and dir/env)
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: pelna_hostile_fixtures DIR\n", stderr);
    return 2;
  }
  const std::string root = fs::absolute(argv[1]).string();
  const std::vector<Row> rows = {
      {"7-Zip header of 10,000,000 empty entries", "",
       [](const std::string& d) {
         writeAll(d + "/00000002.mo0", pelna::testing::sevenZipOfEmptyFiles(10'000'000, "a"));
         return true;
       }},
      {"7-Zip header of 1,000,000 empty entries", "",
       [](const std::string& d) {
         writeAll(d + "/00000002.mo0", pelna::testing::sevenZipOfEmptyFiles(1'000'000, "a"));
         return true;
       }},
      {"7-Zip PPMd model of 1 GiB", "/usr/bin/7zz",
       [](const std::string& d) {
         writeAll(d + "/a.pkt", packet());
         if (!run({"/usr/bin/7zz", "a", "-bd", "-t7z", "-mhc=off", "-m0=PPMd:mem=16m:o=6", "ppmd.7z", "a.pkt"}, d)) return false;
         writeAll(d + "/00000002.mo0", pelna::testing::withPpmdMemory(readAll(d + "/ppmd.7z"), 1u << 30));
         fs::remove(d + "/ppmd.7z");
         fs::remove(d + "/a.pkt");
         return true;
       }},
      {"solid 7-Zip, 4 GiB of zeros before its packet", "/usr/bin/7zz",
       [](const std::string& d) {
         writeAll(d + "/z.pkt", packet());
         writeAll(d + "/zeros.dat", "");
         if (::truncate((d + "/zeros.dat").c_str(), 4LL << 30) != 0) return false;
         const bool ok = run({"/usr/bin/7zz", "a", "-bd", "-t7z", "-ms=on", "00000002.mo0", "zeros.dat", "z.pkt"}, d);
         fs::remove(d + "/zeros.dat");
         fs::remove(d + "/z.pkt");
         return ok;
       }},
      {"solid 7-Zip, 1 MiB before its packet", "/usr/bin/7zz",
       [](const std::string& d) {
         writeAll(d + "/z.pkt", packet());
         std::string text(1 << 20, 'a');
         unsigned r = 1;
         for (char& c : text) c = static_cast<char>('a' + ((r = r * 1103515245u + 12345u) >> 16) % 16);
         writeAll(d + "/a.dat", text);
         const bool ok = run({"/usr/bin/7zz", "a", "-bd", "-t7z", "-ms=on", "00000002.mo0", "a.dat", "z.pkt"}, d);
         fs::remove(d + "/a.dat");
         fs::remove(d + "/z.pkt");
         return ok;
       }},
      {"ZIP, two packets of 900 MiB of zeros", "/usr/bin/zip",
       [](const std::string& d) {
         for (const char* n : {"/a.pkt", "/b.pkt"}) {
           writeAll(d + n, "");
           if (::truncate((d + n).c_str(), 900LL << 20) != 0) return false;
         }
         const bool ok = run({"/usr/bin/zip", "-q", "00000002.zip", "a.pkt", "b.pkt"}, d);
         if (ok) fs::rename(d + "/00000002.zip", d + "/00000002.mo0");
         fs::remove(d + "/a.pkt");
         fs::remove(d + "/b.pkt");
         return ok;
       }},
      {"ZIP of 10,000 packets", "",
       [](const std::string& d) {
         std::vector<pelna::testing::ZipEntry> entries;
         for (int i = 0; i < 10000; ++i) entries.push_back({std::to_string(i) + ".pkt", packet()});
         writeAll(d + "/00000002.mo0", pelna::testing::storedZip(entries));
         return true;
       }},
      {"ZIP of 100,000 entries", "",
       [](const std::string& d) {
         std::vector<pelna::testing::ZipEntry> entries;
         for (int i = 0; i < 100000; ++i) entries.push_back({std::to_string(i) + ".pkt", "x"});
         writeAll(d + "/00000002.mo0", pelna::testing::storedZip(entries));
         return true;
       }},
      {"ZIP names in UTF-8 and bytes no locale converts", "",
       [](const std::string& d) {
         writeAll(d + "/00000002.mo0", pelna::testing::storedZip({{"\xc3\xb1" "and" "\xc3\xba" ".pkt", packet(), S_IFREG | 0644, 0x800},
                                                                 {"\xff\xfe.pkt", packet(), S_IFREG | 0644, 0x800}}));
         return true;
       }},
      {"ZIP local names other than the central ones", "",
       [](const std::string& d) {
         writeAll(d + "/00000002.mo0", pelna::testing::storedZip({{"file_id.diz", packet(), S_IFREG | 0644, 0, "b.pkt"}}));
         return true;
       }},
      // nomarch holds an entry whole in memory, then writes it.
      {"ARC bomb, 1 GiB of zeros in 28 KB", "/usr/bin/arc",
       [](const std::string& d) {
         writeAll(d + "/zeros.pkt", "");
         if (::truncate((d + "/zeros.pkt").c_str(), 1LL << 30) != 0) return false;
         const bool ok = run({"/usr/bin/arc", "a", "00000002.arc", "zeros.pkt"}, d);
         if (ok) fs::rename(d + "/00000002.arc", d + "/00000002.mo0");
         fs::remove(d + "/zeros.pkt");
         return ok;
       }},
      {"ARC bomb, 300 MiB of zeros in 9 KB", "/usr/bin/arc",
       [](const std::string& d) {
         writeAll(d + "/zeros.pkt", "");
         if (::truncate((d + "/zeros.pkt").c_str(), 300LL << 20) != 0) return false;
         const bool ok = run({"/usr/bin/arc", "a", "00000002.arc", "zeros.pkt"}, d);
         if (ok) fs::rename(d + "/00000002.arc", d + "/00000002.mo0");
         fs::remove(d + "/zeros.pkt");
         return ok;
       }},
      {"ARC entry of 64 MiB of zeros that declares 1 GiB", "/usr/bin/arc",
       [](const std::string& d) {
         writeAll(d + "/zeros.pkt", "");
         if (::truncate((d + "/zeros.pkt").c_str(), 64LL << 20) != 0) return false;
         const bool ok = run({"/usr/bin/arc", "a", "00000002.arc", "zeros.pkt"}, d);
         fs::remove(d + "/zeros.pkt");
         if (!ok) return false;
         // The entry's original size, after its marks, name, packed size, date, time and CRC.
         std::string arc = readAll(d + "/00000002.arc");
         const std::uint32_t gib = 1u << 30;
         for (int i = 0; i < 4; ++i) arc[2 + 13 + 4 + 2 + 2 + 2 + i] = static_cast<char>((gib >> (8 * i)) & 0xff);
         writeAll(d + "/00000002.mo0", arc);
         fs::remove(d + "/00000002.arc");
         return true;
       }},
      // The bench reads this one with the mail directory on the tmpfs its file `mount` gives.
      {"solid 7-Zip of 5,000 tiny packets, 2,000 inodes", "/usr/bin/7zz",
       [](const std::string& d) {
         fs::create_directories(d + "/src");
         std::string tiny(58, 'H');
         tiny += "AREA:FLOOD\r";
         tiny += std::string(136 - tiny.size() - 2, 'x') + std::string(2, '\0');
         for (int i = 0; i < 5000; ++i) {
           char name[32];
           std::snprintf(name, sizeof name, "/src/%08x.pkt", i);
           writeAll(d + name, tiny);
         }
         const bool ok = run({"/usr/bin/7zz", "a", "-bd", "-t7z", "-ms=on", "00000002.mo0", "src/*.pkt"}, d);
         fs::remove_all(d + "/src");
         writeAll(d + "/mount", "size=64m,nr_inodes=2000");
         return ok;
       }},
  };
  int n = 0;
  for (const Row& row : rows) {
    char dir[32];
    std::snprintf(dir, sizeof dir, "/%02d", ++n);
    if (*row.tool != '\0' && ::access(row.tool, X_OK) != 0) continue;
    const std::string d = root + dir;
    fs::create_directories(d);
    writeAll(d + "/name", row.name);
    if (!row.make(d)) {
      std::fprintf(stderr, "pelna_hostile_fixtures: could not make: %s\n", row.name);
      return 1;
    }
  }
  return 0;
}
