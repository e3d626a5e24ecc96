// pelna-unpack on its own against a table of hostile bundles: links, devices and names
// that no packer writes, bundles past the bound, the entry cap, memory and CPU time, bombs,
// names no locale converts, planted journal lines; each writes nothing but its packets.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testing/hostile_inbounds.h"
#include "testing/seven_zip.h"
#include "testing/stored_zip.h"
#include "testing/test_support.h"
#include "testing/tosser.h"
#include "testing/unpack_runs.h"

namespace pelna {
namespace {

namespace fs = std::filesystem;
using testing::keyOf;
using testing::kPacket;
using testing::layOut;
using testing::lettersPacking2To1;
using testing::lyingSizes;
using testing::packetOf;
using testing::placed;
using testing::ProgramResult;
using testing::storedZip;
using testing::TempDir;
using testing::unpack;
using testing::ZipEntry;
using testing::zipFiles;

const auto le = testing::littleEndian;

// A tar archive of one regular file, by hand.
std::string handTar(const std::string& name, const std::string& data) {
  std::string h(512, '\0');
  h.replace(0, name.size(), name);
  auto octal = [&](std::size_t at, std::size_t width, unsigned long v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*lo", static_cast<int>(width - 1), v);
    h.replace(at, width - 1, buf);
  };
  octal(100, 8, 0644);
  octal(108, 8, 0);
  octal(116, 8, 0);
  octal(124, 12, data.size());
  octal(136, 12, 0);
  h[156] = '0';
  h.replace(257, 6, std::string("ustar\0", 6));
  h.replace(263, 2, "00");
  h.replace(148, 8, "        ");
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  char chk[8];
  std::snprintf(chk, sizeof chk, "%06o", sum);
  h.replace(148, 7, std::string(chk, 6) + '\0');
  std::string body = data;
  body.resize((data.size() + 511) / 512 * 512, '\0');
  return h + body + std::string(1024, '\0');
}

// A sparse file of `n` zero bytes under t/src, at no cost to write.
void zeros(const TempDir& t, const std::string& name, off_t n) {
  t.write("src/" + name, "");
  ASSERT_EQ(::truncate(t.at("src/" + name).c_str(), n), 0);
}

// Packs files of t/src with 7zz and the given options into `bundle` (a path under t).
void sevenZip(const TempDir& t, const std::vector<std::string>& options, const std::vector<std::string>& names,
              const std::string& bundle) {
  std::vector<std::string> argv{"/usr/bin/7zz", "a", "-bd", "-t7z"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(t.at(bundle));
  argv.insert(argv.end(), names.begin(), names.end());
  const ProgramResult r = testing::runProgram(argv, t.at("src"));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
}

// A hostile bundle and what must come of it.
struct Hostile {
  const char* name;
  const char* tool;  // a program the row needs, or ""
  std::function<void(const TempDir&)> make;  // writes mail/inbound/00000002.mo0 (and more)
  std::string err;                           // what standard error must hold ("" for nothing)
  std::vector<std::string> placed;           // what ends up in the mail directory
  const char* limit = "1024";
  std::size_t errBytes = 4096;               // the most standard error may hold
  std::vector<std::string> env = {};  // more of pelna-unpack's environment (after the limit: its own wins)
  int status = -1;                    // its exit status; -1: 1 when err says "not unpacked", else 0
  bool wholeErr = false;              // err is the whole of standard error
};

// A bundle of the table both programs' tests share, as pelna-unpack alone must take it.
Hostile alone(const testing::HostileInbound& h) {
  Hostile row{h.name, h.tool, h.make, h.alone.err, h.alone.placed};
  row.env = h.env;
  row.status = h.alone.status;
  row.wholeErr = true;
  return row;
}

std::vector<Hostile> hostileRows() {
  const std::string b = testing::kHostileBundle;
  std::vector<Hostile> rows{
      {"a symbolic link named like a packet (7-Zip)", "/usr/bin/7zz",
       [b](const TempDir& t) {
         fs::create_symlink(t.at("secret"), t.at("src/x.pkt"));
         t.write("src/a.pkt", kPacket);
         ASSERT_EQ(testing::runProgram({"/usr/bin/7zz", "a", "-bd", "-snl", "-t7z", t.at(b), "x.pkt", "a.pkt"}, t.at("src")).status, 0);
       },
       "00000002.mo0: dropped x.pkt: not a regular file\n", {"a.pkt"}},
      // libarchive reads a ZIP's FIFO entry as a regular file of its bytes: never a FIFO on disk.
      {"a FIFO and a device", "",
       [b](const TempDir& t) {
         t.write(b, storedZip({{"fifo.pkt", kPacket, S_IFIFO | 0644}, {"dev.pkt", "", S_IFCHR | 0644}, {"a.pkt", kPacket}}));
       },
       "pelna-unpack: inbound/00000002.mo0: dropped dev.pkt: not a regular file\n", {"a.pkt", "fifo.pkt"}},
      {"a directory named like a packet", "",
       [b](const TempDir& t) { t.write(b, storedZip({{"x.pkt/", "", S_IFDIR | 0755}, {"a.pkt", kPacket}})); },
       "dropped x.pkt/: not a regular file", {"a.pkt"}},
      {"names with a line break, CR, ESC, a leading dash", "",
       [b](const TempDir& t) {
         t.write(b, storedZip({{"a\nb.pkt", kPacket}, {"c\rd.pkt", kPacket}, {"\x1b[2J.pkt", kPacket}, {"-x.pkt", kPacket},
                             {"\x1b]0;owned\x07.txt", "x"}}));
       },
       "dropped ?]0;owned?.txt: not a packet", {"-x.pkt", "p0000001.pkt", "p0000002.pkt", "p0000003.pkt"}},
      {"names that differ only in case", "",
       [b](const TempDir& t) { t.write(b, storedZip({{"A.PKT", kPacket}, {"a.pkt", kPacket}, {"A.pkt", kPacket}})); },
       "", {"a.pkt", "p0000001.pkt", "p0000002.pkt"}},
      {"a bare packet past the bound", "",
       [](const TempDir& t) { t.write("mail/inbound/big.pkt", std::string(3 << 20, 'x')); },
       "inbound/big.pkt: not unpacked: it would extract more than the 2 MiB one run may extract", {}, "2"},
      {"many entries past the bound together", "/usr/bin/zip",
       [b](const TempDir& t) {
         std::vector<std::string> names;
         for (int i = 0; i < 40; ++i) {
           names.push_back(std::string("z").append(std::to_string(i)).append(".pkt"));
           t.write("src/" + names.back(), std::string(1 << 20, 'z'));
         }
         zipFiles(t, {}, names, b);
       },
       "00000002.mo0: not unpacked: it would extract more than the 4 MiB", {}, "4"},
      // libarchive checks each entry's real size against its claim when the entry ends.
      {"many entries whose sizes lie", "/usr/bin/zip",
       [b](const TempDir& t) {
         std::vector<std::string> names;
         for (int i = 0; i < 40; ++i) {
           names.push_back(std::string("z").append(std::to_string(i)).append(".pkt"));
           t.write("src/" + names.back(), std::string(1 << 20, 'z'));
         }
         zipFiles(t, {}, names, "src/many.zip");
         t.write(b, lyingSizes(t.read("src/many.zip"), 10));
       },
       "00000002.mo0: not unpacked: this ZIP archive cannot be read: ZIP uncompressed data is wrong size", {}, "4"},
      {"a non-packet entry of 100 MB", "/usr/bin/zip",
       [b](const TempDir& t) {
         t.write("src/big.dat", std::string(100 << 20, '\0'));
         t.write("src/a.pkt", kPacket);
         zipFiles(t, {}, {"big.dat", "a.pkt"}, b);
       },
       "00000002.mo0: dropped big.dat: not a packet\n", {"a.pkt"}, "1"},
      {"100,000 tiny entries", "",
       [b](const TempDir& t) {
         std::vector<ZipEntry> entries;
         for (int i = 0; i < 100000; ++i) entries.push_back({std::to_string(i) + ".pkt", "x"});
         t.write(b, storedZip(entries));
       },
       "00000002.mo0: not unpacked: it holds more than 10000 entries", {}},
      {"10,001 tiny entries, the cap found while reading", "",
       [b](const TempDir& t) {
         std::vector<ZipEntry> entries;
         for (int i = 0; i < 10001; ++i) entries.push_back({std::to_string(i) + ".pkt", "x"});
         std::string zip = storedZip(entries);
         zip.replace(zip.size() - 14, 4, le(0xFFFF, 2) + le(0xFFFF, 2));
         t.write(b, zip);
       },
       "00000002.mo0: not unpacked: it holds more than 10000 entries", {}},
      {"a truncated archive", "",
       [b](const TempDir& t) {
         const std::string zip = storedZip({{"a.pkt", kPacket}, {"b.pkt", kPacket}});
         t.write(b, zip.substr(0, zip.size() / 2));
       },
       "00000002.mo0: not unpacked: this ZIP archive cannot be read: ", {}},
      {"a tar disguised with a RAR signature", "",
       [b](const TempDir& t) { t.write(b, handTar(std::string("Rar!\x1a\x07", 6), kPacket)); },
       "00000002.mo0: not unpacked: this RAR archive cannot be read: ", {}},
      {"a symbolic link planted under a packet's name", "",
       [b](const TempDir& t) {
         fs::create_symlink(t.at("secret"), t.at("mail/a.pkt"));
         t.write(b, storedZip({{"a.pkt", kPacket}}));
       },
       "", {"a.pkt", "p0000001.pkt"}},
      {"2,000 names without an 8.3 form", "",
       [b](const TempDir& t) {
         std::vector<ZipEntry> entries;
         for (int i = 0; i < 2000; ++i) entries.push_back({"a rather long name " + std::to_string(i) + ".pkt", kPacket});
         t.write(b, storedZip(entries));
       },
       // good.pkt and 999 of them make the 1,000 packets one pass counts; the rest wait.
       "00000002.mo0: unpacked in part, its packets 1 to 999: it would place more than the 1000 packets one pass "
       "counts; the rest wait for the next pass\n",
       {}, "1024", 4096, {}, 1},
      {"ARJ past the bound", "/usr/bin/arj",
       [b](const TempDir& t) {
         t.write("src/big.pkt", std::string(3 << 20, 'x'));
         t.write("src/a.pkt", kPacket);
         ASSERT_EQ(testing::runProgram({"/usr/bin/arj", "a", "-y", t.at("src/x.arj"), "a.pkt", "big.pkt"}, t.at("src")).status, 0);
         fs::rename(t.at("src/x.arj"), t.at(b));
       },
       "00000002.mo0: not unpacked: it would extract more than the 2 MiB one run may extract", {}, "2"},
      {"ARJ with an entry that is not a packet", "/usr/bin/arj",
       [b](const TempDir& t) {
         t.write("src/readme.txt", "\x1b[2J");
         t.write("src/a.pkt", kPacket);
         ASSERT_EQ(testing::runProgram({"/usr/bin/arj", "a", "-y", t.at("src/x.arj"), "a.pkt", "readme.txt"}, t.at("src")).status, 0);
         fs::rename(t.at("src/x.arj"), t.at(b));
       },
       "00000002.mo0: dropped readme.txt: not a packet\n", {"a.pkt"}},
      {"ARC with an entry that is not a packet", "/usr/bin/arc",
       [b](const TempDir& t) {
         t.write("src/readme.txt", "\x1b[2J");
         t.write("src/a.pkt", kPacket);
         ASSERT_EQ(testing::runProgram({"/usr/bin/arc", "a", t.at("src/x.arc"), "a.pkt", "readme.txt"}, t.at("src")).status, 0);
         fs::rename(t.at("src/x.arc"), t.at(b));
       },
       "00000002.mo0: dropped readme.txt: not a packet\n", {"a.pkt"}},
      // Memory: a reader process takes at most its share, and a bundle that needs more is
      // refused, whatever the format asks for.
      {"a 7-Zip header of ten million empty entries", "",
       [b](const TempDir& t) { t.write(b, testing::sevenZipOfEmptyFiles(10'000'000, "a")); },
       "00000002.mo0: not unpacked: it needs more memory than the 256 MiB a reader may take (PELNA_UNPACK_MEMORY_MB)", {}},
      {"a 7-Zip header of a million empty entries, 64 MiB for the run", "",
       [b](const TempDir& t) { t.write(b, testing::sevenZipOfEmptyFiles(1'000'000, "a")); },
       "00000002.mo0: not unpacked: it needs more memory than the 64 MiB a reader may take", {}, "1024", 4096,
       {"PELNA_UNPACK_MEMORY_MB=64"}},
      {"a 7-Zip PPMd model of 1 GiB", "/usr/bin/7zz",
       [b](const TempDir& t) {
         t.write("src/a.pkt", kPacket);
         sevenZip(t, {"-mhc=off", "-m0=PPMd:mem=16m:o=6"}, {"a.pkt"}, "src/ppmd.7z");
         t.write(b, testing::withPpmdMemory(t.read("src/ppmd.7z"), 1u << 30));
       },
       "00000002.mo0: not unpacked: it needs more memory than the 256 MiB a reader may take", {}},
      {"a 7-Zip PPMd packet that takes seconds of CPU time, 1 s for a reader", "/usr/bin/7zz",
       [b](const TempDir& t) {
         // Letters of sixteen at random under an order-32 model: seconds to unpack, and no
         // more than 2 to 1 packed, so that neither the bound nor the ratio refuses it. The
         // limit is whole seconds of the reader's own time, so a bundle may get up to one
         // more: 16 MiB take more than twice that here.
         t.write("src/a.pkt", lettersPacking2To1(16 << 20));
         sevenZip(t, {"-m0=PPMd:mem=64m:o=32"}, {"a.pkt"}, b);
       },
       "00000002.mo0: not unpacked: it needs more than the 1 s of CPU time a reader may take for a bundle "
       "(PELNA_UNPACK_CPU_SECONDS)", {}, "1024", 4096, {"PELNA_UNPACK_CPU_SECONDS=1"}},
      // Bytes decompressed and thrown away count as written ones do; an entry that expands
      // as no mail does is refused before it costs anything.
      {"a solid 7-Zip of 64 MiB of zeros before its packet", "/usr/bin/7zz",
       [b](const TempDir& t) {
         zeros(t, "zeros.dat", 64 << 20);
         t.write("src/z.pkt", kPacket);
         sevenZip(t, {"-ms=on"}, {"zeros.dat", "z.pkt"}, b);
       },
       "00000002.mo0: not unpacked: its entry zeros.dat expands to more than 200 times its compressed size", {}},
      {"a solid 7-Zip with 1 MiB before its packet", "/usr/bin/7zz",
       [b](const TempDir& t) {
         t.write("src/a.dat", lettersPacking2To1(1 << 20));
         t.write("src/z.pkt", kPacket);
         sevenZip(t, {"-ms=on"}, {"a.dat", "z.pkt"}, b);
       },
       "00000002.mo0: dropped a.dat: not a packet\n", {"z.pkt"}},
      {"a skipped 7-Zip entry past the bound", "/usr/bin/7zz",
       [b](const TempDir& t) {
         t.write("src/a.dat", lettersPacking2To1(3 << 20));
         t.write("src/z.pkt", kPacket);
         sevenZip(t, {"-ms=on"}, {"a.dat", "z.pkt"}, b);
       },
       "00000002.mo0: not unpacked: it would extract more than the 2 MiB one run may extract", {}, "2"},
      {"a deflate bomb: two packets of 64 MiB of zeros", "/usr/bin/zip",
       [b](const TempDir& t) {
         zeros(t, "a.pkt", 64 << 20);
         zeros(t, "b.pkt", 64 << 20);
         zipFiles(t, {}, {"a.pkt", "b.pkt"}, b);
       },
       "00000002.mo0: not unpacked: its entry a.pkt expands to more than 200 times its compressed size", {}},
      // Names as unzip, and so the tosser, reads them.
      {"names in UTF-8 and bytes no locale converts", "",
       [b](const TempDir& t) {
         t.write(b, storedZip({{"\xc3\xb1" "and" "\xc3\xba" ".pkt", kPacket, S_IFREG | 0644, 0x800},
                               {"\xff\xfe.pkt", kPacket, S_IFREG | 0644, 0x800},
                               {"\xa4" "and" "\xa3" ".pkt", kPacket}}));
       },
       "", {"p0000001.pkt", "p0000002.pkt", "p0000003.pkt"}},
      {"a 7-Zip name in UTF-8", "/usr/bin/7zz",
       [b](const TempDir& t) {
         t.write("src/\xc3\xb1" "and" "\xc3\xba" ".pkt", kPacket);
         sevenZip(t, {}, {"\xc3\xb1" "and" "\xc3\xba" ".pkt"}, b);
       },
       "", {"p0000001.pkt"}},
      {"local names other than the central ones", "",
       [b](const TempDir& t) {
         t.write(b, storedZip({{"file_id.diz", kPacket, S_IFREG | 0644, 0, "b.pkt"},
                               {"a.pkt", kPacket, S_IFREG | 0644, 0, "../../evil.txt"}}));
       },
       "00000002.mo0: not unpacked: its entry file_id.diz is named b.pkt in its local header", {}},
      {"a local header that only unzip's listing hides", "",
       [b](const TempDir& t) {
         // A local entry that the central directory does not list: unzip never sees it.
         const std::string listed = storedZip({{"a.pkt", kPacket}});
         const std::string hidden = storedZip({{"hidden.pkt", kPacket}});
         std::string zip = hidden.substr(0, hidden.find("PK\x01\x02")) + listed;
         // The listed entry's offsets move past the hidden one.
         const std::size_t shift = hidden.find("PK\x01\x02");
         const std::size_t central = zip.find("PK\x01\x02");
         zip.replace(central + 42, 4, le(static_cast<std::uint32_t>(shift), 4));
         zip.replace(zip.size() - 6, 4, le(static_cast<std::uint32_t>(central), 4));
         t.write(b, zip);
       },
       "", {"a.pkt"}},
      {"9,999 non-packet entries with names of 300 bytes", "",
       [b](const TempDir& t) {
         std::vector<ZipEntry> entries;
         for (int i = 0; i < 9999; ++i) entries.push_back({std::to_string(i) + std::string(300, '\x1b') + ".txt", ""});
         entries.push_back({"a.pkt", kPacket});
         t.write(b, storedZip(entries));
       },
       "00000002.mo0: dropped 0" + std::string(79, '?') + "[...]: not a packet\n", {"a.pkt"}, "1024", 3000},
      {"10,001 non-packet entries whose end record hides the count", "",
       [b](const TempDir& t) {
         std::vector<ZipEntry> entries;
         for (int i = 0; i < 10001; ++i) entries.push_back({std::to_string(i) + ".txt", ""});
         std::string zip = storedZip(entries);
         zip.replace(zip.size() - 14, 4, le(0xFFFF, 2) + le(0xFFFF, 2));
         t.write(b, zip);
       },
       "pelna-unpack: inbound/00000002.mo0: not unpacked: it holds more than 10000 entries",
       {}, "1024", 3000},
      {"planted journal lines without a valid key beside the sysop's packets", "",
       [](const TempDir& t) {
         t.write("mail/sysop.pkt", "the sysop's own packet");
         t.write("mail/other.pkt", "another of the sysop's");
         t.write("mail/pelna.jnl", "sysop.pkt\nother.pkt\t1:2:3:4.5\nsysop.pkt\t1:1:1.1\tnone\n");
       },
       "pelna-unpack: pelna.jnl: line 1: it is not NAME, IDENTITY and KEY; ignored, nothing done for it\n"
       "pelna-unpack: pelna.jnl: line 2: it is not NAME, IDENTITY and KEY; ignored, nothing done for it\n"
       "pelna-unpack: pelna.jnl: line 3: it has no valid bundle key; ignored, nothing done for it\n",
       {"other.pkt", "sysop.pkt"}},
      {"a journal line whose rename met a file that appeared meanwhile", "",
       [b](const TempDir& t) {
         // What a run left when its rename to a.pkt met a file of that name: the line names
         // our stage file's identity, the file there is someone else's.
         t.write(b, storedZip({{"a.pkt", kPacket}}));
         t.write("mail/a.pkt", "a file that is not ours");
         t.write("mail/pelna.jnl", "a.pkt\t1:" + std::to_string(kPacket.size()) + ":1700000000.0\t" +
                                       keyOf(t.at(b)) + "\n");
       },
       "pelna-unpack: pelna.jnl named 1 file(s) that are not the packets it placed; left alone\n",
       {"a.pkt", "p0000001.pkt"}},
      {"ARJ with two entries of one name in two directories", "/usr/bin/arj",
       [b](const TempDir& t) {
         t.write("src/a.pkt", kPacket);
         t.write("src/sub/a.pkt", packetOf("B"));
         ASSERT_EQ(testing::runProgram({"/usr/bin/arj", "a", "-y", t.at("src/x.arj"), "a.pkt", "sub/a.pkt"}, t.at("src")).status, 0);
         fs::rename(t.at("src/x.arj"), t.at(b));
       },
       "00000002.mo0: not unpacked: arj did not write its entry sub/a.pkt\n", {}},
      {"LHA with a path that climbs out", "/usr/bin/jlha",
       [b](const TempDir& t) {
         t.write("src/in/a.pkt", kPacket);
         ASSERT_EQ(testing::runProgram({"/usr/bin/jlha", "aq", t.at("src/x.lzh"), "../in/a.pkt"}, t.at("src/in")).status, 0);
         fs::rename(t.at("src/x.lzh"), t.at(b));
       },
       "", {"a.pkt"}},
      // nomarch holds an entry whole in memory and writes it at once: its memory is held to a
      // reader's (and what it writes to the ratio: the shared table's ARC bomb).
      {"an ARC entry of 64 MiB of zeros that declares 1 GiB", "/usr/bin/arc",
       [b](const TempDir& t) {
         zeros(t, "zeros.pkt", 64 << 20);
         ASSERT_EQ(testing::runProgram({"/usr/bin/arc", "a", t.at("src/x.arc"), "zeros.pkt"}, t.at("src")).status, 0);
         // The entry's original size, after its marks, name, packed size, date, time and CRC.
         std::string arc = t.read("src/x.arc");
         arc.replace(2 + 13 + 4 + 2 + 2 + 2, 4, le(1u << 30, 4));
         t.write(b, arc);
       },
       "00000002.mo0: not unpacked: it needs more memory than the ", {}},
  };
  for (const testing::HostileInbound& h : testing::hostileInbounds()) rows.push_back(alone(h));
  return rows;
}

TEST(Unpack, HostileBundlesWriteNothingButTheirPackets) {
  for (const Hostile& row : hostileRows()) {
    SCOPED_TRACE(row.name);
    if (*row.tool != '\0' && !testing::installed(row.tool)) continue;
    TempDir t;
    layOut(t);
    t.write("secret", "the sysop's file");
    t.write("mail/inbound/00000001.mo0", storedZip({{"good.pkt", packetOf("GOOD")}}));
    row.make(t);
    if (HasFatalFailure()) return;
    std::map<std::string, std::string> inbound;
    for (const std::string& n : t.list("mail/inbound")) inbound[n] = t.read("mail/inbound/" + n);
    const std::vector<std::string> around = t.list();
    std::vector<std::string> env{std::string("PELNA_UNPACK_LIMIT_MB=") + row.limit};
    env.insert(env.end(), row.env.begin(), row.env.end());
    const ProgramResult r = unpack(t, env);
    const int status = row.status >= 0 ? row.status : row.err.find("not unpacked") != std::string::npos ? 1 : 0;
    EXPECT_EQ(r.status, status) << r.err;
    if (row.wholeErr || row.err.empty()) {
      EXPECT_EQ(r.err, row.err);
    } else {
      EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
    }
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
    EXPECT_LE(r.err.size(), row.errBytes) << r.err.substr(0, 2000);
    std::vector<std::string> want = row.placed;
    if (std::string(row.name).starts_with("2,000")) {
      for (int i = 1; i <= 999; ++i) {
        char n[32];
        std::snprintf(n, sizeof n, "p%07x.pkt", i);
        want.push_back(n);
      }
    }
    want.push_back("good.pkt");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(placed(t), want);
    for (const std::string& n : placed(t)) {
      struct stat st {};
      ASSERT_EQ(::lstat(t.at("mail/" + n).c_str(), &st), 0);
      if (std::string(row.name) == "a symbolic link planted under a packet's name" && n == "a.pkt") {
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the planted link stays a link; nothing is written through it";
        continue;
      }
      EXPECT_TRUE(S_ISREG(st.st_mode)) << n;
    }
    EXPECT_EQ(t.read("secret"), "the sysop's file");
    if (t.exists("mail/sysop.pkt")) {
      EXPECT_EQ(t.read("mail/sysop.pkt"), "the sysop's own packet");
    }
    if (std::string(row.name).starts_with("a journal line whose")) {
      EXPECT_EQ(t.read("mail/a.pkt"), "a file that is not ours");
    }
    EXPECT_EQ(t.list(), around);
    EXPECT_EQ(testing::withoutSanitizerFiles(t.list("tmp")), std::vector<std::string>{});
    for (const auto& [n, bytes] : inbound) EXPECT_EQ(t.read("mail/inbound/" + n), bytes) << n;
    EXPECT_EQ(t.list("mail/inbound").size(), inbound.size());
  }
}

}  // namespace
}  // namespace pelna
