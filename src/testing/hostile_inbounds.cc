#include "testing/hostile_inbounds.h"

#include <stdio.h>
#include <unistd.h>

#include "testing/stored_zip.h"
#include "testing/tosser.h"

namespace pelna::testing {

namespace {

// Runs zip with `args` in t/src; the fixture stops when it fails.
void zip(const TempDir& t, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"/usr/bin/zip", "-q"};
  argv.insert(argv.end(), args.begin(), args.end());
  // The entry names in `args` are relative to t/src, so the archive stores them without a
  // directory.
  const ProgramResult r = runProgram(argv, t.at("src"));
  // ASSERT_EQ returns from this helper alone; in both fixtures the call is the last step, so
  // nothing runs after it.
  ASSERT_EQ(r.status, 0) << r.out << r.err;
}

}  // namespace

std::vector<HostileInbound> hostileInbounds() {
  const std::string one = packet({packedMessage(kUser, "AREA:" + kHostileArea + "\rhola\r")});
  const std::string said = "pelna-unpack: inbound/00000002.mo0: ";
  const std::string link = said + "dropped x.pkt: not a regular file\n";
  const std::string bound = said + "not unpacked: it would extract more than the 2 MiB one run may extract "
                                   "(PELNA_UNPACK_LIMIT_MB)\n";
  const std::string encrypted = said + "not unpacked: its entry a.pkt is encrypted\n";
  const std::string bomb =
      said + "not unpacked: what nomarch writes of it expands to more than 200 times its size, as no mail does\n";
  // What pelna adds when the unpack command refused a bundle.
  const std::string uncounted = "pelna: the unpack command ended with exit status 1: some mail may be left uncounted\n";
  return {
      {"paths that climb out and an absolute path", "",
       [one](const TempDir& t) {
         t.write(kHostileBundle,
                 storedZip({{"../../../climb.pkt", one}, {t.at("abs.pkt"), one}, {"sub/deep.pkt", one}}));
       },
       {},
       {0, "", {"abs.pkt", "climb.pkt", "deep.pkt"}},
       {0, "", 3}},
      // The link's target is a packet: followed, it would be placed and counted.
      {"a symbolic link named like a packet (ZIP)", "/usr/bin/zip",
       [one](const TempDir& t) {
         t.write("secret.pkt", one);
         ASSERT_EQ(::symlink(t.at("secret.pkt").c_str(), t.at("src/x.pkt").c_str()), 0);
         t.write("src/a.pkt", one);
         zip(t, {"-y", t.at(kHostileBundle), "x.pkt", "a.pkt"});
       },
       {},
       {0, link, {"a.pkt"}},
       {0, link, 1}},
      {"past the bound, honest sizes", "",
       [one](const TempDir& t) {
         t.write(kHostileBundle, storedZip({{"a.pkt", one}, {"big.pkt", std::string(3 << 20, 'x')}}));
       },
       {"PELNA_UNPACK_LIMIT_MB=2"},
       {1, bound, {}},
       {3, bound + uncounted, 0}},
      {"an encrypted entry", "/usr/bin/zip",
       [one](const TempDir& t) {
         t.write("src/a.pkt", one);
         zip(t, {"-P", "secret", t.at(kHostileBundle), "a.pkt"});
       },
       {},
       {1, encrypted, {}},
       {3, encrypted + uncounted, 0}},
      // nomarch would write all of it (and hold it in memory first): refused once what it
      // writes passes 200 times the bundle, before the bound.
      {"an ARC bomb: 64 MiB of zeros in 3 KB", "/usr/bin/arc",
       [](const TempDir& t) {
         t.write("src/zeros.pkt", "");
         ASSERT_EQ(::truncate(t.at("src/zeros.pkt").c_str(), 64 << 20), 0);
         const ProgramResult r = runProgram({"/usr/bin/arc", "a", t.at("src/x.arc"), "zeros.pkt"}, t.at("src"));
         ASSERT_EQ(r.status, 0) << r.out << r.err;
         ASSERT_EQ(::rename(t.at("src/x.arc").c_str(), t.at(kHostileBundle).c_str()), 0);
       },
       {},
       {1, bomb, {}},
       {3, bomb + uncounted, 0}},
  };
}

}  // namespace pelna::testing
