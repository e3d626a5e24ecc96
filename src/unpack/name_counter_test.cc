/*
 * Checks which names NameCounter gives, in what order, and how many counter names it tries to find
 * them.
 */
#include "unpack/name_counter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace pelna::unpack {
namespace {

TEST(NameCounter, OwnNameOnceThenTheNextFreeCounterName) {
  // Each row is one run: the names asked for in order and those wanted back. With "" and then
  // "p0000001.pkt", the counter gives p0000001.pkt first, so the packet that owns that name gets
  // p0000002.pkt.
  const struct {
    const char* name;
    std::unordered_set<std::string> existing;
    std::vector<std::string> own;
    std::vector<std::string> want;
  } rows[] = {
      {"own names", {}, {"a.pkt", "b.pkt"}, {"a.pkt", "b.pkt"}},
      {"an existing own name is never given", {"a.pkt"}, {"a.pkt"}, {"p0000001.pkt"}},
      {"a name placed twice", {}, {"a.pkt", "a.pkt", "a.pkt"}, {"a.pkt", "p0000001.pkt", "p0000002.pkt"}},
      {"no own name", {}, {"", ""}, {"p0000001.pkt", "p0000002.pkt"}},
      {"counter names skip existing ones", {"p0000001.pkt", "p0000003.pkt"}, {"", "", ""},
       {"p0000002.pkt", "p0000004.pkt", "p0000005.pkt"}},
      {"an own name that a counter gave", {}, {"", "p0000001.pkt"}, {"p0000001.pkt", "p0000002.pkt"}},
      {"counter in hex", {}, std::vector<std::string>(10, ""),
       {"p0000001.pkt", "p0000002.pkt", "p0000003.pkt", "p0000004.pkt", "p0000005.pkt", "p0000006.pkt",
        "p0000007.pkt", "p0000008.pkt", "p0000009.pkt", "p000000a.pkt"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    NameCounter counter(row.existing);
    std::vector<std::string> got;
    for (const std::string& own : row.own) got.push_back(counter.nameFor(own));
    EXPECT_EQ(got, row.want);
  }
}

TEST(NameCounter, ANameTakenOnDiskIsSkippedLater) {
  NameCounter counter({});
  EXPECT_EQ(counter.nameFor(""), "p0000001.pkt");
  counter.take("p0000002.pkt");
  // The counter stands at 1; it tries 2, finds it taken and gives 3.
  EXPECT_EQ(counter.nameFor(""), "p0000003.pkt");
  EXPECT_TRUE(counter.placed("p0000001.pkt"));
  EXPECT_FALSE(counter.placed("p0000002.pkt"));
}

// Each counter name is tried once in a run: n names beside m taken ones cost n + m tries,
// at every size, where a counter that starts again from 1 costs n * n / 2.
TEST(NameCounter, ManyNamesCostOnePassEach) {
  for (const unsigned long n : {1000ul, 10000ul, 100000ul}) {
    SCOPED_TRACE(n);
    std::unordered_set<std::string> existing;
    char name[32];
    // Takes the odd numbers 1, 3, up to 2n - 1, which is n names.
    for (unsigned long i = 1; i < 2 * n; i += 2) {
      std::snprintf(name, sizeof name, "p%07lx.pkt", i);
      existing.insert(name);
    }
    NameCounter counter(existing);
    std::string last;
    // Both kinds of request end at the counter, since p0000001.pkt exists from the start. Each
    // call skips one odd number and gives the even one after it, so call n gives 2n: for n = 1000
    // that is 2000, or p00007d0.pkt.
    for (unsigned long i = 0; i < n; ++i) last = counter.nameFor(i % 3 == 0 ? "" : "p0000001.pkt");
    std::snprintf(name, sizeof name, "p%07lx.pkt", 2 * n);
    EXPECT_EQ(last, name);
    EXPECT_EQ(counter.triedNames(), 2 * n);
  }
}

}  // namespace
}  // namespace pelna::unpack
