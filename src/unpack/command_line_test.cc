/*
 * Drives the two number parsers, takeEnvironment and runUnpacker through tables of inputs, and
 * compares values, exit status and messages exactly. Each row starts from fresh variables and is
 * named by SCOPED_TRACE, and the checks are EXPECT_ ones, so one failing row does not hide the
 * rest. Text sinks kept in memory stand for standard output and standard error. The command lines
 * chosen all end before a lock is taken, so the tests need no mail directory.
 */
#include "unpack/command_line.h"

#include <gtest/gtest.h>

#include "dos/version.h"
#include "testing/kept_text.h"

namespace pelna::unpack {
namespace {

// The rows sit on both sides of the bound: 1099511627776 is 2^40 and passes, one more is refused,
// and the 23-digit number would not fit 64 bits at all. Signs, fractions, units and leading spaces
// are refused rather than read in part, and 0 is a limit of its own, not a request for the
// default.
TEST(UnpackCommandLine, TheWriteLimitIsAWholeNumberOfMiB) {
  const struct {
    const char* text;
    bool ok;
    unsigned long long want;
  } rows[] = {
      {nullptr, true, 1024},
      {"", true, 1024},
      {"0", true, 0},
      {"64", true, 64},
      {"1099511627776", true, 1ULL << 40},
      {"1099511627777", false, 1024},
      {"99999999999999999999999", false, 1024},
      {"-1", false, 1024},
      {"1.5", false, 1024},
      {"64M", false, 1024},
      {" 64", false, 1024},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text == nullptr ? "(unset)" : row.text);
    // 7 is no row's expected value, so a parser that left its output alone on failure would be
    // caught.
    unsigned long long mib = 7;
    EXPECT_EQ(parseLimit(row.text, mib), row.ok);
    EXPECT_EQ(mib, row.want);
  }
}

// As with the write limit, a refused value still yields the default: "1000001" and "7d" both give
// false and 30. "0" stays 0.
TEST(UnpackCommandLine, TheDaysASetAsideBundleKeepsItsKeyAreAWholeNumber) {
  const struct {
    const char* text;
    bool ok;
    std::uint64_t want;
  } rows[] = {
      {nullptr, true, 30}, {"", true, 30},      {"0", true, 0},        {"365", true, 365},
      {"1000000", true, 1000000}, {"1000001", false, 30}, {"-1", false, 30}, {"7d", false, 30},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text == nullptr ? "(unset)" : row.text);
    std::uint64_t days = 7;
    EXPECT_EQ(parseKeepDays(row.text, days), row.ok);
    EXPECT_EQ(days, row.want);
  }
}

// Each setting as pelna-unpack takes it from its environment: the value it runs with, or
// its one line and no run; the first value out of range is the one named.
TEST(UnpackCommandLine, TheEnvironmentsSettingsAreTakenOrNamed) {
  // Rows with bare strings fill UnpackEnvironment in the order its members are declared, so a
  // member inserted there shifts their meaning; the other rows name the member they set.
  const struct {
    const char* name;
    UnpackEnvironment environment;
    std::string wantError;  // "": taken
    // Refused rows give nullptr here, since the settings are not to be used after a failure.
    std::function<void(const RunSettings&, std::chrono::milliseconds)> check;
  } rows[] = {
      {"nothing set", {}, "",
       [](const RunSettings& s, std::chrono::milliseconds wait) {
         // The readers' memory is not checked in this row, because its default depends on the
         // machine.
         EXPECT_EQ(s.limitMiB, 1024U);
         EXPECT_FALSE(s.recount);
         EXPECT_EQ(s.keepDays, 30U);
         EXPECT_EQ(wait, std::chrono::seconds(600));
         EXPECT_EQ(s.readerCpuSeconds, 30U);
         EXPECT_EQ(s.tmpdir, "/tmp");
       }},
      {"empty values are unset", {"", "", "", "", "", "", "", ""}, "",
       [](const RunSettings& s, std::chrono::milliseconds wait) {
         EXPECT_EQ(s.limitMiB, 1024U);
         EXPECT_EQ(s.keepDays, 30U);
         EXPECT_EQ(wait, std::chrono::seconds(600));
         EXPECT_EQ(s.tmpdir, "/tmp");
       }},
      {"each at its bound", {"1099511627776", "1", "1000000", "999999999", "16", "86400", "/var/tmp"}, "",
       [](const RunSettings& s, std::chrono::milliseconds wait) {
         EXPECT_EQ(s.limitMiB, 1ULL << 40);
         EXPECT_TRUE(s.recount);
         EXPECT_EQ(s.keepDays, 1000000U);
         EXPECT_EQ(wait, std::chrono::seconds(999999999));
         // 16 MiB is the least memory accepted, and it leaves room for a single reader of 16 MiB.
         EXPECT_EQ(s.readerMiB, 16U);
         EXPECT_EQ(s.maxReaders, 1U);
         EXPECT_EQ(s.readerCpuSeconds, 86400U);
         EXPECT_EQ(s.tmpdir, "/var/tmp");
       }},
      {"zeros", {"0", "0", "0", "0"}, "",
       [](const RunSettings& s, std::chrono::milliseconds wait) {
         // Only the first four variables are set to 0: the readers' memory and CPU time have lower
         // bounds of 16 and 1, and would be refused.
         EXPECT_EQ(s.limitMiB, 0U);
         EXPECT_FALSE(s.recount);
         EXPECT_EQ(s.keepDays, 0U);
         EXPECT_EQ(wait, std::chrono::seconds(0));
       }},
      {"a relative TMPDIR", {.tmpdir = "scratch"}, "",
       [](const RunSettings& s, std::chrono::milliseconds) { EXPECT_EQ(s.tmpdir, "/mail/scratch"); }},
      {"limit past 2^40", {.limitMiB = "1099511627777"},
       "pelna-unpack: PELNA_UNPACK_LIMIT_MB must be a number of MiB, not '1099511627777'\n", nullptr},
      {"limit with a unit", {.limitMiB = "64M", .keepDays = "x"},
       "pelna-unpack: PELNA_UNPACK_LIMIT_MB must be a number of MiB, not '64M'\n", nullptr},
      {"recount other than 1 or 0", {.recount = "yes"},
       "pelna-unpack: PELNA_UNPACK_RECOUNT must be 1 or 0, not 'yes'\n", nullptr},
      {"keep days past a million", {.keepDays = "1000001"},
       "pelna-unpack: PELNA_UNPACK_KEEP_DAYS must be a whole number of days, not '1000001'\n", nullptr},
      {"keep days signed, shown plain", {.keepDays = "-1\x1b[2J"},
       "pelna-unpack: PELNA_UNPACK_KEEP_DAYS must be a whole number of days, not '-1?[2J'\n", nullptr},
      {"lock wait past its bound", {.lockWait = "1000000000"},
       "pelna-unpack: PELNA_LOCK_WAIT must be a whole number of seconds, not '1000000000'\n", nullptr},
      {"lock wait before the readers' limits", {.lockWait = "1s", .memoryMiB = "1"},
       "pelna-unpack: PELNA_LOCK_WAIT must be a whole number of seconds, not '1s'\n", nullptr},
      {"reader memory under 16 MiB", {.memoryMiB = "15"},
       "pelna-unpack: PELNA_UNPACK_MEMORY_MB must be a number of MiB from 16 on, not '15'\n", nullptr},
      {"reader CPU time of 0", {.cpuSeconds = "0"},
       "pelna-unpack: PELNA_UNPACK_CPU_SECONDS must be a number of seconds from 1 to 86400, not '0'\n", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Made anew for each row: takeEnvironment never sets `recount` back to false, so settings
    // shared between rows would carry it from "each at its bound" into "zeros".
    RunSettings settings;
    testing::KeptText err;
    const auto wait = takeEnvironment(row.environment, "/mail", settings, err);
    // The whole text is compared, so a second message would fail the row. Limit "64M" with keep
    // days "x" must name the limit alone, and an escape character in a value must come out as '?'.
    EXPECT_EQ(err.text, row.wantError);
    EXPECT_EQ(wait.has_value(), row.wantError.empty());
    // `wait` is tested again because the EXPECT_ above does not stop the row, and reading an empty
    // optional would be undefined.
    if (wait && row.check) row.check(settings, *wait);
  }
}

// The command line's own answers, every byte as pelna-unpack writes them, with no run.
TEST(UnpackCommandLine, TheCommandLineIsAnsweredOnItsSinks) {
  // Both sinks are compared in every row, so a message sent to the wrong one fails too.
  // "--recount" alone is a valid option but leaves no pattern, hence status 2.
  const struct {
    std::vector<std::string> args;
    UnpackEnvironment environment;
    int wantStatus;
    std::string wantOut;
    std::string wantErr;
  } rows[] = {
      {{"--version"}, {}, 0, "pelna-unpack " + std::string(kVersion) + "\n", ""},
      {{"-x", "in/*.*"}, {}, 2, "", "pelna-unpack: unknown option -x\nusage: pelna-unpack [--recount] PATTERN...\n"},
      {{"--recount"}, {}, 2, "", "pelna-unpack: no inbound pattern given\nusage: pelna-unpack [--recount] PATTERN...\n"},
      {{"in/*.*"}, {.limitMiB = "1.5"}, 2, "",
       "pelna-unpack: PELNA_UNPACK_LIMIT_MB must be a number of MiB, not '1.5'\n"},
  };
  for (const auto& row : rows) {
    // Every row needs at least one argument for this.
    SCOPED_TRACE(row.args[0]);
    testing::KeptText out;
    testing::KeptText err;
    // Set once the reader is looked for, which runUnpacker does only after the arguments and the
    // environment have passed. That it stays false shows each row returned before that point, and
    // so before the lock.
    bool looked = false;
    const UnpackSurroundings surroundings{row.environment, "/mail",
                                          [&looked](const std::function<void(const std::string&)>&) {
                                            looked = true;
                                            return std::string();
                                          },
                                          out, err};
    EXPECT_EQ(runUnpacker(row.args, surroundings), row.wantStatus);
    EXPECT_EQ(out.text, row.wantOut);
    EXPECT_EQ(err.text, row.wantErr);
    EXPECT_FALSE(looked);
  }
}

}  // namespace
}  // namespace pelna::unpack
