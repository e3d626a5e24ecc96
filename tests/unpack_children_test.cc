// pelna-unpack's child processes held to their time: external tools that never end or
// spin, and reader processes that stop or break their channel's order, each killed or
// refused with its bundle while the run goes on.

#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/stored_zip.h"
#include "testing/test_support.h"
#include "testing/tosser.h"
#include "testing/unpack_runs.h"
#include "unpack/extraction.h"

namespace pelna {
namespace {

namespace fs = std::filesystem;
using testing::kPacket;
using testing::placed;
using testing::ProgramResult;
using testing::running;
using testing::TempDir;

// The unpacker's layout, and a directory of stand-in tools to put first on PATH.
void layOutWithTools(const TempDir& t) {
  testing::layOut(t);
  t.mkdir("bin");
}

void executable(const TempDir& t, const std::string& name, const std::string& script) {
  t.write(name, script);
  ASSERT_EQ(::chmod(t.at(name).c_str(), 0755), 0);
}

bool saysOneOf(const std::string& err, const std::vector<std::string>& want) {
  for (const std::string& w : want) {
    if (err.find(w) != std::string::npos) return true;
  }
  return false;
}

TEST(UnpackChildren, AToolPastItsTimeIsKilledWithItsGroupAndItsBundleRefused) {
  const std::string refused = "pelna-unpack: inbound/00000002.mo0: not unpacked: ";
  const std::string late = refused + "nomarch did not end within 2 s, twice the CPU time a bundle may take "
                                     "(PELNA_UNPACK_CPU_SECONDS); it was killed\n";
  const struct {
    const char* name;
    std::string script;  // the nomarch first on PATH; PIDS is where it writes its processes' ids
    std::vector<std::string> want;  // standard error holds one of these
  } rows[] = {
      {"a nomarch that waits for ever, with a child of its own",
       "#!/bin/sh\nsleep 300 &\necho $! >> PIDS\necho $$ >> PIDS\nwait\n", {late}},
      // Its CPU limit ends it, or the wall time when it gets less than half a core.
      {"a nomarch that spins", "#!/bin/sh\necho $$ >> PIDS\nwhile :; do :; done\n",
       {refused + "nomarch needs more than the 1 s of CPU time a bundle may take (PELNA_UNPACK_CPU_SECONDS)\n", late}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir t;
    layOutWithTools(t);
    std::string script = row.script;
    for (std::size_t at; (at = script.find("PIDS")) != std::string::npos;) script.replace(at, 4, "'" + t.at("pids") + "'");
    executable(t, "bin/nomarch", script);
    t.write("mail/inbound/00000001.mo0", testing::storedZip({{"good.pkt", kPacket}}));
    t.write("mail/inbound/00000002.mo0", std::string("\x1a\x08", 2) + "a.pkt" + std::string(40, '\0'));
    t.write("mail/inbound/00000003.pkt", kPacket);
    const ProgramResult r = testing::runProgram(
        {testing::unpackProgram(), "inbound/*.*"}, t.at("mail"),
        {"TMPDIR=" + t.at("tmp"), "PATH=" + t.at("bin") + ":/usr/bin:/bin", "PELNA_UNPACK_CPU_SECONDS=1"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(saysOneOf(r.err, row.want)) << r.err;
    EXPECT_EQ(placed(t), (std::vector<std::string>{"00000003.pkt", "good.pkt"})) << r.err;
    EXPECT_EQ(testing::withoutSanitizerFiles(t.list("tmp")), std::vector<std::string>{});
    // The tool's whole group is gone with it: its own child too.
    std::istringstream pids(t.exists("pids") ? t.read("pids") : "");
    std::vector<pid_t> started;
    for (pid_t p; pids >> p;) started.push_back(p);
    EXPECT_FALSE(started.empty());
    for (pid_t p : started) {
      for (int i = 0; i < 500 && running(p); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_FALSE(running(p)) << "process " << p << " outlived its bundle";
      if (running(p)) ::kill(p, SIGKILL);
    }
  }
}

// A frame of a reader's channel, written by printf in a shell: its kind, its payload's
// length in four little-endian bytes, and the payload (a few bytes, no '%' nor '\').
std::string frame(char kind, const std::string& payload) {
  char head[32];
  std::snprintf(head, sizeof head, "%c\\%03o\\000\\000\\000", kind, static_cast<unsigned>(payload.size()));
  return head + payload;
}

TEST(UnpackChildren, AReaderThatStopsOrBreaksItsChannelsOrderHasItsBundleRefused) {
  const std::string refused = "pelna-unpack: inbound/00000002.mo0: not unpacked: ";
  // A reader that writes these frames, whatever it is asked, and then waits to be killed.
  const auto writing = [](const std::vector<std::string>& frames) {
    std::string script = "#!/bin/sh\nprintf '";
    for (const std::string& f : frames) script += f;
    return script + "' >&0\nexec sleep 300\n";
  };
  const struct {
    const char* name;
    std::string reader;  // the reader program's script
    std::string err;     // what standard error must hold
  } rows[] = {
      {"a reader that never sends", "#!/bin/sh\nexec sleep 300\n",
       refused + "its reader process sent nothing for 2 s, more than its CPU time allows (PELNA_UNPACK_CPU_SECONDS); "
                 "it was killed\n"},
      // Waited for while it uses CPU (as a reader slowed by a loaded machine is), but no
      // longer than its CPU time and a second: it may have lifted its own limit.
      {"a reader that spins and never sends", "#!/bin/sh\nwhile :; do :; done\n",
       refused + "its reader process sent nothing for "},
      // The packet it writes itself would be lost, the bundle counted as unpacked.
      {"a packet's end while another packet is pending",
       writing({frame('b', "x.pkt"), frame('B', "y.pkt"), frame('W', "abcd"), frame('K', ""), frame('F', "")}),
       refused + "its reader process sent its frames out of order\n"},
      {"bytes of a packet it writes itself sent on the channel",
       writing({frame('b', "x.pkt"), frame('W', "abcd"), frame('F', "")}),
       refused + "its reader process sent its frames out of order\n"},
      {"the bundle's end with its packet not ended", writing({frame('B', "y.pkt"), frame('W', "abcd"), frame('F', "")}),
       refused + "its reader process ended the bundle with a packet not ended\n"},
      {"a file it handed over and wrote into afterwards", "#!/bin/sh\nexec '" PELNA_HOSTILE_READER "' grow \"$@\"\n",
       refused + "its reader process changed a packet after handing it over\n"},
      // Not the unpacker out of descriptors, though the system cuts the hand-over short as if.
      {"more descriptors at once than a frame carries", "#!/bin/sh\nexec '" PELNA_HOSTILE_READER "' many \"$@\"\n",
       refused + "its reader process handed over more files at once than a frame carries (a truncated hand-over)\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir t;
    layOutWithTools(t);
    // The reader program is the one beside pelna-unpack: a copy of it beside this one.
    fs::copy_file(testing::unpackProgram(), t.at("bin/pelna-unpack"));
    executable(t, "bin/pelna-unpack-reader", row.reader);
    t.write("mail/inbound/00000002.mo0", testing::storedZip({{"z.pkt", kPacket}}));
    t.write("mail/inbound/00000003.pkt", kPacket);
    const ProgramResult r = testing::runProgram({t.at("bin/pelna-unpack"), "inbound/*.*"}, t.at("mail"),
                                                {"TMPDIR=" + t.at("tmp"), "PELNA_UNPACK_CPU_SECONDS=1"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
    EXPECT_EQ(placed(t), std::vector<std::string>{"00000003.pkt"}) << r.err;
  }
}

TEST(UnpackChildren, DescriptorExhaustionIsNamedAsSuch) {
  const struct {
    int error;
    std::string want;
  } rows[] = {
      {EMFILE, "too many open files (the run holds all the descriptors it may, RLIMIT_NOFILE)"},
      {ENFILE, "too many open files (the system holds all it may)"},
      {ENOENT, ::strerror(ENOENT)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.error);
    EXPECT_EQ(unpack::errorWords(row.error), row.want);
  }
}

}  // namespace
}  // namespace pelna
