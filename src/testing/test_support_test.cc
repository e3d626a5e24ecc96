/*
 * Checks the EXPECT_FAILURE macro itself, including the cases where it must fail. The first test
 * runs a table of statements through reportsOf, which captures the macro's reports as data, and
 * compares their count, severity and text. The second puts the same macro through gtest's own
 * checks for expected failures.
 */
#include "testing/test_support.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pelna {
namespace {

// What EXPECT_FAILURE(statement(), number) reports, caught before it reaches the test.
std::vector<::testing::TestPartResult> reportsOf(const std::function<void()>& statement, int number) {
  ::testing::TestPartResultArray results;
  {
    // The reporter diverts failures for as long as it lives. The inner block ends it before the
    // results are copied, so that later failures reach the real test again.
    const ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    // The macro quotes its argument as written, which is why the table expects the text
    // "statement()" whichever function is called.
    EXPECT_FAILURE(statement(), number);
  }
  std::vector<::testing::TestPartResult> all;
  for (int i = 0; i < results.size(); ++i) all.push_back(results.GetTestPartResult(i));
  return all;
}

TEST(ExpectFailure, PassesOnTheRightNumberAndFailsOnceOnAnythingElse) {
  // The numbers are literal, 61 for kDiskFull and 53 for kFileNotFound, so a change to the
  // constants' values shows up here. The row that throws the plain int 61 must fail although the
  // value matches: a Failure is required.
  const struct {
    const char* name;
    std::function<void()> statement;
    int number;
    const char* says;  // what its one non-fatal failure says; nullptr: it passes
  } rows[] = {
      {"the right number", [] { raiseFailure(kDiskFull, "writing X.MSG"); }, 61, nullptr},
      {"the right number of a system error", [] { raiseSystemFailure(ENOSPC, "writing X.MSG"); }, 61, nullptr},
      {"a wrong number", [] { raiseFailure(kDiskFull, "writing X.MSG"); }, 53, "Which is: 61"},
      {"a wrong number names where it was raised", [] { raiseFailure(kDiskFull, "writing X.MSG"); }, 53,
       "statement(): writing X.MSG"},
      {"no exception", [] {}, 61, "expected failure 61 from statement()"},
      {"another exception type", [] { throw std::out_of_range("no such file"); }, 61,
       "expected failure 61 from statement(), not another exception: no such file"},
      {"not an exception class", [] { throw 61; }, 61,
       "expected failure 61 from statement(), not an exception of another kind"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<::testing::TestPartResult> results = reportsOf(row.statement, row.number);
    if (row.says == nullptr) {
      EXPECT_EQ(results.size(), 0u);
      // Repeats the captured messages, which would otherwise be lost along with the reason for the
      // unexpected failure.
      for (const ::testing::TestPartResult& result : results) ADD_FAILURE() << result.message();
      continue;
    }
    // This has to be an ASSERT, since front() on an empty vector is undefined; it also ends the
    // test before the remaining rows.
    ASSERT_EQ(results.size(), 1u);
    const ::testing::TestPartResult& result = results.front();
    EXPECT_TRUE(result.nonfatally_failed());
    EXPECT_NE(std::string(result.message()).find(row.says), std::string::npos) << result.message();
  }
}

TEST(ExpectFailure, AsGtestSeesIt) {
  // The same verdicts through gtest's own checks of an assertion.
  EXPECT_FAILURE(raiseFailure(kFileNotFound, "opening A.PKT"), kFileNotFound);
  // EXPECT_NONFATAL_FAILURE demands exactly one non-fatal failure containing the text. "Which is:
  // 53" is the raised number, where 61 was expected.
  EXPECT_NONFATAL_FAILURE(EXPECT_FAILURE(raiseFailure(kFileNotFound, "opening A.PKT"), kDiskFull), "Which is: 53");
  EXPECT_NONFATAL_FAILURE(EXPECT_FAILURE((void)0, kDiskFull), "expected failure 61 from (void)0");
  EXPECT_NONFATAL_FAILURE(EXPECT_FAILURE(throw std::runtime_error("boom"), kDiskFull), "not another exception: boom");
}

}  // namespace
}  // namespace pelna
