/*
 * Runs small system programs through the runner and real files through PosixToolFiles, each test
 * in a temporary directory of its own that it removes at the end. The tool rows cover a normal
 * end, a kill and a failed start; the file test builds a small tree with a link in it and checks
 * that the link is listed but not opened.
 */
#include "platform/tool_runs_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/tool_files_posix.h"

namespace pelna {
namespace {

namespace fs = std::filesystem;

// The process number in the name keeps test processes running side by side apart, and anything
// left under that name is removed first.
fs::path freshDirectory(const char* what) {
  const fs::path dir = fs::temp_directory_path() / (std::string(what) + "." + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// The tool's exit status once it is seen to end.
int endOf(RunningTool& tool) {
  bool lost = false;
  while (!tool.ended(lost) && !lost) tool.pause(2);
  // The tool has already ended here, so the kill in reap does not change its status.
  return tool.reap();
}

TEST(PosixToolRunner, AToolGivesItsExitStatusOrIsKilledWhenReaped) {
  const fs::path dir = freshDirectory("tool-runs-test");
  PosixToolRunner runner;
  const struct {
    const char* what;
    std::vector<std::string> argv;
    bool started;
    int error, status;
  } rows[] = {
      {"it ends by itself", {"/bin/true"}, true, 0, 0},
      {"its exit status", {"/bin/false"}, true, 0, 1},
      {"killed when reaped", {"/bin/sleep", "30"}, true, 0, 128 + SIGKILL},
      {"a program that is not there", {"/nonexistent/tool"}, false, ENOENT, 0},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ToolStart how;
    how.argv = row.argv;
    how.directory = dir.string();
    // Each row needs a new log name, since start refuses an output file that exists.
    how.output = (dir / ("log" + std::to_string(n++))).string();
    int error = 0;
    auto tool = runner.start(how, error);
    ASSERT_EQ(static_cast<bool>(tool), row.started);
    if (!tool) {
      EXPECT_EQ(error, row.error);
      continue;
    }
    // The sleeping tool is reaped while it runs, so SIGKILL ends it and the status is 128 + 9 =
    // 137; the others are waited for first.
    EXPECT_EQ(row.status == 128 + SIGKILL ? tool->reap() : endOf(*tool), row.status);
  }
  ToolStart again;
  again.argv = {"/bin/true"};
  again.directory = dir.string();
  // The first row made log0, so start fails at opening the output, before any process is started.
  again.output = (dir / "log0").string();
  int error = 0;
  EXPECT_FALSE(runner.start(again, error)) << "its output is a file of its own";
  EXPECT_EQ(error, EEXIST);
  fs::remove_all(dir);
}

TEST(PosixToolFiles, CopiesWalksAndReadsFollowNoLink) {
  const fs::path dir = freshDirectory("tool-files-test");
  PosixToolFiles files;
  std::ofstream(dir / "bundle") << "0123456789";
  const int from = ::open((dir / "bundle").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(from, 0);
  // Smaller than the 10-byte file, so the copy needs several rounds and a last one that is not
  // full.
  char buffer[3];
  const CopyOutcome copied = files.copyInto(from, (dir / "copy").string(), buffer, sizeof buffer);
  EXPECT_EQ(copied.failed, CopyOutcome::Failed::none);
  EXPECT_EQ(copied.bytes, 10u);
  EXPECT_EQ(files.copyInto(from, (dir / "copy").string(), buffer, sizeof buffer).failed,
            CopyOutcome::Failed::opening) << "never over a file";
  ::close(from);
  ASSERT_EQ(files.makeDirectory((dir / "out").string()), 0);
  EXPECT_EQ(files.makeDirectory((dir / "out").string()), EEXIST);
  ASSERT_EQ(files.makeDirectory((dir / "out" / "sub").string()), 0);
  std::ofstream(dir / "out" / "sub" / "a.pkt") << "abcd";
  fs::create_symlink(dir / "bundle", dir / "out" / "b.pkt");
  std::vector<TreeEntry> walked = files.walk((dir / "out").string(), false);
  // A directory iterator promises no order, so the entries are sorted before they are checked by
  // index.
  std::sort(walked.begin(), walked.end(), [](const TreeEntry& a, const TreeEntry& b) { return a.path < b.path; });
  ASSERT_EQ(walked.size(), 3u);
  EXPECT_EQ(walked[0].path, "b.pkt");
  EXPECT_FALSE(walked[0].regular) << "a link is no regular file";
  EXPECT_EQ(walked[1].path, "sub");
  EXPECT_TRUE(walked[1].directory);
  EXPECT_EQ(walked[2].path, "sub/a.pkt");
  EXPECT_TRUE(walked[2].regular);
  EXPECT_EQ(walked[2].size, 4u);
  int error = 0;
  EXPECT_FALSE(files.openEntry((dir / "out" / "b.pkt").string(), error));
  // ELOOP is what open gives under O_NOFOLLOW when the last part of the path is a link.
  EXPECT_EQ(error, ELOOP);
  auto entry = files.openEntry((dir / "copy").string(), error);
  ASSERT_TRUE(entry);
  char read[16];
  EXPECT_EQ(entry->readAt(0, read, sizeof read), 10u);
  EXPECT_EQ(std::string(read, 10), "0123456789");
  EXPECT_FALSE(files.openLog((dir / "missing").string()));
  // The directory still holds "sub" and the link, so rmdir refuses it.
  files.removeDirectory((dir / "out").string());
  EXPECT_TRUE(fs::exists(dir / "out")) << "only an empty directory goes";
  fs::remove_all(dir);
}

}  // namespace
}  // namespace pelna
