/*
 * Checks the recorder on real database files, each in a temporary directory of its case. Passes go
 * in through recordPass and come back through readPasses, or through plain SQL where the stored
 * form matters: the type of a tag, the first and last pass of an area, the log mode. samplePass is
 * the common starting point, which cases change before recording.
 */
#include "history/recorder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "history/schema.h"
#include "history/sqlite.h"
#include "testing/test_support.h"

namespace pelna::history {
namespace {

PassEntry samplePass() {
  PassEntry pass;
  pass.started = 1766620800;
  pass.ended = 1766620803;
  pass.mailDir = "/var/spool/ftn";
  pass.packets = 2;
  pass.messages = 7;
  pass.netmail = 1;
  pass.forYou = 2;
  pass.report = "6.msg";
  pass.exitStatus = 0;
  pass.version = "1.2";
  // The rows add up to the pass: 1 + 3 + 2 + 1 received make the 7 messages, and 1 + 1 the 2 in
  // `forYou`. The last tag holds a NUL, so its length is given.
  pass.areas = {{0, AreaKind::netmail, "NETMAIL", 1, 1},
                {1, AreaKind::echo, "FIDO.DEVELOPMENT.ONE", 3, 1},
                {2, AreaKind::echo, "FIDO.DEVELOPMENT.TWO", 2, 0},
                {3, AreaKind::echo, std::string("R\x80\0Z", 4), 1, 0}};
  return pass;
}

TEST(HistoryRecorder, PassesComeBackAsRecorded) {
  testing::TempDir dir;
  PassEntry first = samplePass();
  PassEntry trapped = samplePass();
  // A missing report is stored as NULL and must come back as an empty optional, not as an empty
  // name.
  trapped.report.reset();
  trapped.exitStatus = 1;
  trapped.areas.clear();
  recordPass(dir.at("h.sqlite"), first);
  recordPass(dir.at("h.sqlite"), trapped);
  const std::vector<PassEntry> passes = readPasses(dir.at("h.sqlite"));
  ASSERT_EQ(passes.size(), 2u);
  EXPECT_EQ(passes[0], first);
  EXPECT_EQ(passes[1], trapped);
}

TEST(HistoryRecorder, TagsAreBlobsThatDifferAfterTheThirteenthByte) {
  testing::TempDir dir;
  recordPass(dir.at("h.sqlite"), samplePass());
  Database db(dir.at("h.sqlite"), OpenFor::reading);
  // The two FIDO tags share their first 13 bytes, FIDO.DEVELOPM, so three tags give two prefixes.
  Statement tags(db, "SELECT count(DISTINCT tag), count(DISTINCT substr(tag, 1, 13)), typeof(tag) FROM area WHERE kind = 'echo'");
  ASSERT_TRUE(tags.step());
  EXPECT_EQ(tags.integer(0), 3);
  EXPECT_EQ(tags.integer(1), 2);
  EXPECT_EQ(tags.bytes(2), "blob");
}

TEST(HistoryRecorder, AFailedPassLeavesNothing) {
  testing::TempDir dir;
  recordPass(dir.at("h.sqlite"), samplePass());
  PassEntry twice = samplePass();
  twice.areas.push_back(twice.areas.back());  // the same row twice breaks the key
  EXPECT_THROW(recordPass(dir.at("h.sqlite"), twice), SqliteError);
  // The pass row was inserted before the area that failed, so a count of 1 shows that it was
  // rolled back too.
  EXPECT_EQ(readPasses(dir.at("h.sqlite")).size(), 1u);
}

TEST(HistoryRecorder, ReadingAMissingOrEmptyFile) {
  testing::TempDir dir;
  EXPECT_THROW(readPasses(dir.at("none.sqlite")), SqliteError);
  { Database create(dir.at("empty.sqlite"), OpenFor::writing); create.execute("VACUUM"); }
  EXPECT_TRUE(readPasses(dir.at("empty.sqlite")).empty());
}

TEST(HistoryRecorder, AreaSeenHoldsTheFirstAndLastPassWithAMessage) {
  testing::TempDir dir;
  const struct {
    std::int64_t one, two;  // the messages of ONE and TWO in this pass
  } passes[] = {{3, 0}, {0, 2}, {1, 0}, {0, 0}};
  // Passes are numbered from 1 in the order recorded. ONE has messages in passes 1 and 3, TWO in
  // pass 2, and pass 4, with none, moves neither.
  for (const auto& p : passes) {
    PassEntry pass = samplePass();
    pass.areas = {{0, AreaKind::netmail, "NETMAIL", 0, 0},
                  {1, AreaKind::echo, "ONE", p.one, 0},
                  {2, AreaKind::echo, "TWO", p.two, 0}};
    recordPass(dir.at("h.sqlite"), pass);
  }
  Database db(dir.at("h.sqlite"), OpenFor::reading);
  Statement seen(db, "SELECT group_concat(kind || ' ' || CAST(tag AS TEXT) || ' ' || first_pass || '-' || last_pass, "
                     "', ') FROM (SELECT * FROM area_seen ORDER BY kind, tag)");
  ASSERT_TRUE(seen.step());
  EXPECT_EQ(seen.bytes(0), "echo ONE 1-3, echo TWO 2-2");
}

TEST(HistoryRecorder, TheLogIsMovedIntoTheFileBeforeItGrowsLong) {
  testing::TempDir dir;
  PassEntry pass = samplePass();
  pass.areas.clear();
  for (int row = 0; row < 50; ++row) pass.areas.push_back({row, AreaKind::echo, "AREA." + std::to_string(row), 9, 1});
  for (int i = 0; i < 60; ++i) recordPass(dir.at("h.sqlite"), pass);
  {
    Database db(dir.at("h.sqlite"), OpenFor::reading);
    Statement mode(db, "PRAGMA journal_mode");
    ASSERT_TRUE(mode.step());
    EXPECT_EQ(mode.bytes(0), "wal");
  }
  // Sixty passes of fifty areas write about 480 pages; the log holds a hundred and some.
  ASSERT_TRUE(dir.exists("h.sqlite-wal"));
  // A log frame is a 4096-byte page with a 24-byte header, so the limit is 120 frames, a little
  // above the 100 pages at which recordPass runs a checkpoint.
  EXPECT_LT(std::filesystem::file_size(dir.at("h.sqlite-wal")), 120u * (4096 + 24));
  EXPECT_EQ(readPasses(dir.at("h.sqlite")).size(), 60u);
}

}  // namespace
}  // namespace pelna::history
