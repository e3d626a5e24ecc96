// pelna-unpack's bound on what one run may extract, on the real binary: real bytes counted
// whatever the sizes claim, large packets that their readers write kept to it byte for
// byte, and the bound held on a small disk.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testing/stored_zip.h"
#include "testing/test_support.h"
#include "testing/tosser.h"
#include "testing/unpack_runs.h"

namespace pelna {
namespace {

namespace fs = std::filesystem;
using testing::kPacket;
using testing::layOut;
using testing::lettersPacking2To1;
using testing::lyingSizes;
using testing::placed;
using testing::ProgramResult;
using testing::storedZip;
using testing::TempDir;
using testing::unpack;
using testing::zipFiles;

TEST(Unpack, TheBoundCountsRealBytesWhateverTheSizesClaim) {
  REQUIRE_TOOL("/usr/bin/zip");
  TempDir t;
  layOut(t);
  t.write("src/zeros.pkt", lettersPacking2To1(10 << 20));
  zipFiles(t, {}, {"zeros.pkt"}, "src/deflate.zip");
  zipFiles(t, {"-Z", "bzip2"}, {"zeros.pkt"}, "src/bzip2.zip");
  t.write("mail/inbound/00000001.mo0", lyingSizes(t.read("src/deflate.zip"), 10));
  t.write("mail/inbound/00000002.mo0", lyingSizes(t.read("src/bzip2.zip"), 10));
  t.write("mail/inbound/00000003.mo0", storedZip({{"a.pkt", kPacket}}));
  const ProgramResult r = unpack(t, {"PELNA_UNPACK_LIMIT_MB=8"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("inbound/00000001.mo0: not unpacked: it would extract more than the 8 MiB one run may extract"),
            std::string::npos) << r.err;
  EXPECT_NE(r.err.find("inbound/00000002.mo0: not unpacked: it would extract more than the 8 MiB"), std::string::npos)
      << r.err;
  EXPECT_EQ(placed(t), std::vector<std::string>{"a.pkt"});
  EXPECT_EQ(t.list("tmp"), std::vector<std::string>{});
}

TEST(Unpack, LargePacketsKeepTheBoundAndArriveWhole) {
  // Packets that declare half a MiB or more are written by their reader into a file of its
  // own; the bound holds for them byte for byte as for streamed ones.
  REQUIRE_TOOL("/usr/bin/zip");
  const std::string six = lettersPacking2To1(6 << 20), three = lettersPacking2To1(3 << 20) + "3";
  const struct {
    const char* limit;
    std::vector<std::string> placed;
    std::vector<std::string> refused;
  } rows[] = {
      {"1024", {"a.pkt", "b.pkt", "c.pkt", "d.pkt"}, {}},
      {"8", {"a.pkt", "c.pkt", "d.pkt"}, {"00000002.mo0"}},
      {"4", {"b.pkt", "c.pkt", "d.pkt"}, {"00000001.mo0"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.limit);
    TempDir t;
    layOut(t);
    t.write("src/a.pkt", six);
    t.write("src/b.pkt", three);
    t.write("src/d.pkt", std::string(700 << 10, 'd'));
    zipFiles(t, {}, {"a.pkt"}, "mail/inbound/00000001.mo0");
    zipFiles(t, {}, {"b.pkt"}, "mail/inbound/00000002.mo0");
    // A small packet streamed and a large one stored, in one bundle.
    t.write("mail/inbound/00000003.mo0", storedZip({{"c.pkt", kPacket}, {"d.pkt", t.read("src/d.pkt")}}));
    const ProgramResult r = unpack(t, {std::string("PELNA_UNPACK_LIMIT_MB=") + row.limit});
    EXPECT_EQ(r.status, row.refused.empty() ? 0 : 1) << r.err;
    for (const std::string& bundle : row.refused) {
      EXPECT_NE(r.err.find("inbound/" + bundle + ": not unpacked: it would extract more than the " +
                           std::string(row.limit) + " MiB one run may extract"),
                std::string::npos)
          << r.err;
    }
    EXPECT_EQ(placed(t), row.placed);
    const std::map<std::string, std::string> sources{
        {"a.pkt", six}, {"b.pkt", three}, {"c.pkt", kPacket}, {"d.pkt", std::string(700 << 10, 'd')}};
    for (const std::string& name : row.placed) {
      EXPECT_TRUE(t.read("mail/" + name) == sources.at(name)) << name << " arrived other than it was packed";
    }
    EXPECT_EQ(t.list("tmp"), std::vector<std::string>{});
  }
}

TEST(Unpack, TheBoundHoldsOnTheDiskForPacketsTheReadersWrite) {
  // The mail directory on a 12 MiB tmpfs under a bound of 8 MiB, and 20 bundles of four
  // packets of 600 KiB, which their readers write themselves: as one after the other, the
  // first three are placed and the rest refused for the bound, and no bundle meets a full
  // disk on the way (readers that wrote ahead of the bound would fill it).
  REQUIRE_TOOL("/usr/bin/zip");
  TempDir t;
  layOut(t);
  t.mkdir("bundles");
  for (int b = 0; b < 20; ++b) {
    std::vector<std::string> names;
    for (int k = 0; k < 4; ++k) {
      char name[32];
      std::snprintf(name, sizeof name, "%04x%04x.pkt", b, k);
      t.write("src/" + std::string(name), lettersPacking2To1(600 << 10));
      names.push_back(name);
    }
    char bundle[32];
    std::snprintf(bundle, sizeof bundle, "bundles/%08x.su0", 0x100 + b);
    zipFiles(t, {"-0"}, names, bundle);
    for (const std::string& n : names) fs::remove(t.at("src/" + n));
  }
  t.write("bounded.sh",
          "mount -t tmpfs -o size=12m tmpfs \"$1/mail\" || exit 97\n"
          "cd \"$1/mail\" && PELNA_UNPACK_LIMIT_MB=8 TMPDIR=\"$1/tmp\" \"$2\" \"$1/bundles/*.su0\" 2> \"$1/err\"\n"
          "echo $? > \"$1/status\"; ls > \"$1/list\"\n");
  const ProgramResult r = testing::runProgram({"/usr/bin/unshare", ::geteuid() == 0 ? "-m" : "-rm", "--propagation",
                                               "private", "/bin/sh", t.at("bounded.sh"), t.path(), testing::unpackProgram()},
                                              t.path());
  if (r.status == 97 || r.err.find("unshare failed") != std::string::npos) GTEST_SKIP() << "no private mount namespace here";
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string err = t.read("err");
  EXPECT_EQ(t.read("status"), "1\n") << err;
  EXPECT_EQ(err.find("No space left"), std::string::npos) << err;
  for (int b = 3; b < 20; ++b) {
    char bundle[32];
    std::snprintf(bundle, sizeof bundle, "%08x.su0", 0x100 + b);
    EXPECT_NE(err.find(std::string(bundle) + ": not unpacked: it would extract more than the 8 MiB"), std::string::npos)
        << bundle << "\n" << err;
  }
  std::istringstream list(t.read("list"));
  std::size_t packets = 0;
  for (std::string name; std::getline(list, name);) packets += name.ends_with(".pkt") ? 1 : 0;
  EXPECT_EQ(packets, 12u) << t.read("list");
}

}  // namespace
}  // namespace pelna
