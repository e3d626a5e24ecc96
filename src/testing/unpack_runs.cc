/*
 * Prepares inbound bundles, runs the unpacker on them and reads back what it left. Everything
 * hangs on the directories that layOut makes: bundles go into mail/inbound, unpack runs in mail
 * with tmp as TMPDIR, and placed and journalNames then look at the result in mail. Other helpers
 * make awkward input, such as archives with false sizes or bundles cut short.
 */
#include "testing/unpack_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <sstream>

#include "platform/platform_posix.h"
#include "unpack/bundle_key.h"
#include "unpack/journal.h"

namespace pelna::testing {

namespace {

// Starts from the highest byte: 34 12 gives 0x1234. The cast to unsigned char keeps bytes above
// 0x7F from being sign-extended. n is at most 4, and at + n must lie within the string.
std::uint32_t readLe(const std::string& s, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

}  // namespace

std::string packetOf(const std::string& area) { return packet({packedMessage(kUser, "AREA:" + area + "\rhola\r")}); }

ProgramResult unpack(const TempDir& t, const std::vector<std::string>& env, const std::vector<std::string>& prefix,
                     const std::string& program) {
  std::vector<std::string> argv = prefix;
  argv.push_back(program.empty() ? unpackProgram() : program);
  // No shell is involved, so the program receives the pattern itself and not a list of files.
  argv.push_back("inbound/*.*");
  std::vector<std::string> full{"TMPDIR=" + t.at("tmp")};
  // The caller's changes come after TMPDIR, so an entry in env can override it.
  full.insert(full.end(), env.begin(), env.end());
  return runProgram(argv, t.at("mail"), full);
}

void layOut(const TempDir& t) {
  t.mkdir("mail");
  t.mkdir("mail/inbound");
  t.mkdir("tmp");
  t.mkdir("src");
}

std::vector<std::string> placed(const TempDir& t) {
  std::vector<std::string> names = t.list("mail");
  // Whatever isn't named here counts as placed, so a stray temporary file in mail shows up in a
  // test's comparison.
  std::erase_if(names, [](const std::string& n) {
    return n == "inbound" || n == "pelna.jnl" || n == "pelna.lck" || n == "pelna.cnt";
  });
  return names;
}

std::map<std::string, std::string> placedBytes(const TempDir& t) {
  std::map<std::string, std::string> m;
  for (const std::string& n : placed(t)) m[n] = t.read("mail/" + n);
  return m;
}

void zipFiles(const TempDir& t, const std::vector<std::string>& options, const std::vector<std::string>& names,
              const std::string& bundle) {
  std::vector<std::string> argv{"/usr/bin/zip", "-q"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(t.at(bundle));
  argv.insert(argv.end(), names.begin(), names.end());
  // Running in t/src lets names be relative, which is how zip stores them; the bundle's path is in
  // full for the same reason.
  const ProgramResult r = runProgram(argv, t.at("src"));
  // A failed ASSERT returns from this function alone, and the calling test goes on.
  ASSERT_EQ(r.status, 0) << r.out << r.err;
}

// Walks the local headers, then the central ones, by their signatures. The compressed sizes stay
// true because the walk needs them: an entry "a.pkt" with 10 stored bytes and no extra field takes
// 30 + 10 + 5 = 45 bytes, and its central header 46 + 5 = 51. Entries must follow one another
// without gaps, with their compressed sizes in the local headers.
std::string lyingSizes(std::string zip, std::uint32_t claim) {
  std::size_t at = 0;
  while (zip.compare(at, 4, "PK\x03\x04") == 0) {
    zip.replace(at + 22, 4, littleEndian(claim, 4));
    at += 30 + readLe(zip, at + 18, 4) + readLe(zip, at + 26, 2) + readLe(zip, at + 28, 2);
  }
  while (zip.compare(at, 4, "PK\x01\x02") == 0) {
    zip.replace(at + 24, 4, littleEndian(claim, 4));
    at += 46 + readLe(zip, at + 28, 2) + readLe(zip, at + 30, 2) + readLe(zip, at + 32, 2);
  }
  return zip;
}

std::string lettersPacking2To1(std::size_t n) {
  std::string s(n, 'a');
  std::mt19937 r(12345);
  // Sixteen equally likely letters, a to p, carry 4 bits in each 8-bit byte, hence 2 to 1. The
  // fixed seed gives the same text on each run.
  for (char& c : s) c = static_cast<char>('a' + (r() & 15));
  return s;
}

std::string keyOf(const std::string& path) {
  PosixFileSystem files;
  return unpack::bundleKey(files, path);
}

std::vector<std::string> journalNames(const TempDir& t) {
  std::vector<std::string> names;
  std::istringstream in(t.read("mail/pelna.jnl"));
  for (std::string line; std::getline(in, line);) names.push_back(line.substr(0, line.find('\t')));
  return names;
}

std::string journalLine(const TempDir& t, const std::string& name, const std::string& key) {
  const std::optional<FileFacts> facts = PosixFileSystem().factsOf(t.at("mail/" + name));
  // Without such a file the line gets a made-up identity, so a journal can also name a packet that
  // isn't there.
  if (!facts) return name + "\t1:1:1.1\t" + key + "\n";
  return name + "\t" + unpack::fileIdentity(*facts) + "\t" + key + "\n";
}

// The remainders of i mix the cases. Bundle 10 is 0000000a.mo0: 10 % 4 = 2 gives it same0.pkt to
// same2.pkt, each with 90000 bytes after the packet's end, 10 % 5 = 0 adds file_id.diz, and 10 % 7
// = 3 cuts the archive in half. The zero-padded names sort in the order of i.
void manyBundles(const TempDir& t, int count) {
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "mail/inbound/%08x.mo0", i);
    std::vector<ZipEntry> entries;
    for (int k = 0; k <= i % 4; ++k) {
      entries.push_back({std::string("same").append(std::to_string(k)).append(".pkt"),
                         packetOf(std::string("A").append(std::to_string(i))) + std::string(i * 9000, 'x')});
    }
    if (i % 5 == 0) entries.push_back({"file_id.diz", "about"});
    std::string zip = storedZip(entries);
    // A ZIP's central directory is at its end, so the cut removes the archive's index as well as
    // data.
    if (i % 7 == 3) zip.resize(zip.size() / 2);
    t.write(name, zip);
  }
}

// The packets have different names but identical bytes, so no names collide among the three.
void threeBundles(const TempDir& t, const std::string& dir) {
  for (int i = 1; i <= 3; ++i) {
    t.write(dir + "/0000000" + std::to_string(i) + ".mo0", storedZip({{"p" + std::to_string(i) + ".pkt", packetOf("A")}}));
  }
}

}  // namespace pelna::testing
