#include "unpack/leftovers.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace pelna::unpack {
namespace {

TEST(Leftovers, AZombieIsNoLiveOwner) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  // Not reaped yet: a zombie, as a killed run's unpacker stays where nothing reaps orphans.
  for (int i = 0; i < 500; ++i) {
    std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
    std::string line;
    std::getline(stat, line);
    if (line.find(") Z ") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_FALSE(processAlive(child));
  EXPECT_TRUE(processAlive(::getpid()));
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_FALSE(processAlive(child));
}

}  // namespace
}  // namespace pelna::unpack
