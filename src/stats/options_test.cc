/*
 * Tests parseStatsArguments through its public interface, with tables of command lines. One table
 * gives accepted lines with the options they must produce, the other refused lines with their
 * exact message, and a last loop covers help and version. Each case uses fresh string streams, so
 * what is printed, and on which stream, is checked along with the result.
 */
#include "stats/options.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace pelna {
namespace {

// Each row states only what differs from a default StatsOptions, so a row also proves that its
// arguments leave the other fields alone. The empty command line must give the defaults
// themselves.
TEST(StatsOptions, CommandLines) {
  struct {
    std::vector<std::string> args;
    std::function<void(StatsOptions&)> set;  // the defaults changed to what is wanted
  } rows[] = {
      {{}, [](StatsOptions&) {}},
      {{"--days", "7", "--sort", "trend", "--top", "3"},
       [](StatsOptions& o) { o.days = 7, o.sort = SortOrder::trend, o.top = 3; }},
      {{"--days=7", "--by=week"}, [](StatsOptions& o) { o.days = 7, o.by = PeriodKind::week; }},
      {{"--since", "2026-12-01", "--until", "2026-12-24", "--area", "R50.*"},
       [](StatsOptions& o) {
         // The expected days come from the same parseIsoDate the parser calls: the row shows that
         // each date reaches its own field, not how dates are read.
         o.since = parseIsoDate("2026-12-01"), o.until = parseIsoDate("2026-12-24"), o.areaPattern = "R50.*";
       }},
      {{"--quiet-since", "3", "--json"}, [](StatsOptions& o) { o.quietSince = 3, o.format = OutputFormat::json; }},
      {{"--csv", "--by", "month", "--db", "h.sqlite"},
       [](StatsOptions& o) { o.database = "h.sqlite", o.by = PeriodKind::month, o.format = OutputFormat::csv; }},
      {{"--svg", "a.svg", "--html", "a.html", "--post", "/var/spool/ftn/netmail", "--config", "/x/PELNA.CFG"},
       [](StatsOptions& o) {
         o.config = "/x/PELNA.CFG", o.svgFile = "a.svg", o.htmlFile = "a.html", o.postDir = "/var/spool/ftn/netmail";
       }},
      {{"--post-area", "PELNA.STATS", "/var/spool/ftn/stats", "--log"},
       [](StatsOptions& o) { o.postAreaTag = "PELNA.STATS", o.postAreaDir = "/var/spool/ftn/stats", o.logAxis = true; }},
      {{"--by", "link", "--link", "2:5020/100"}, [](StatsOptions& o) { o.byLink = true, o.link = "2:5020/100"; }},
      {{"--posters", "--days", "7"}, [](StatsOptions& o) { o.posters = 10, o.days = 7; }},
      {{"--nets", "3", "--json"}, [](StatsOptions& o) { o.nets = 3, o.format = OutputFormat::json; }},
      {{"--posters=5"}, [](StatsOptions& o) { o.posters = 5; }},
      {{"--link", "2:5020/1.5"}, [](StatsOptions& o) { o.link = "2:5020/1.5"; }},
      {{"--quiet-since", "3", "--ignore-from", "AreaFix*", "--ignore-from=*robot", "--areas", "crashmail.prefs"},
       [](StatsOptions& o) { o.quietSince = 3, o.ignoreFrom = {"AreaFix*", "*robot"}, o.areasFile = "crashmail.prefs"; }},
  };
  for (const auto& row : rows) {
    StatsOptions want;
    row.set(want);
    // front() on an empty vector is undefined, hence the name for the row without arguments.
    SCOPED_TRACE(row.args.empty() ? "none" : row.args.front());
    std::ostringstream out, err;
    const ParsedArguments parsed = parseStatsArguments(row.args, out, err);
    // Must come before std::get, which throws on the other alternative. A failed ASSERT leaves the
    // whole test, so the rows after it are not run; `err` then tells why the line was refused.
    ASSERT_TRUE(std::holds_alternative<StatsOptions>(parsed)) << err.str();
    const StatsOptions& o = std::get<StatsOptions>(parsed);
    const StatsOptions& w = want;
    // StatsOptions has no comparison of its own, so the fields are compared one by one. A field
    // added to it needs its line here, or a wrong value in it goes unnoticed.
    EXPECT_EQ(o.database, w.database);
    EXPECT_EQ(o.config, w.config);
    EXPECT_EQ(o.days, w.days);
    EXPECT_EQ(o.since, w.since);
    EXPECT_EQ(o.until, w.until);
    EXPECT_EQ(o.areaPattern, w.areaPattern);
    EXPECT_EQ(o.sort, w.sort);
    EXPECT_EQ(o.by, w.by);
    EXPECT_EQ(o.quietSince, w.quietSince);
    EXPECT_EQ(o.format, w.format);
    EXPECT_EQ(o.svgFile, w.svgFile);
    EXPECT_EQ(o.htmlFile, w.htmlFile);
    EXPECT_EQ(o.postDir, w.postDir);
    EXPECT_EQ(o.top, w.top);
    EXPECT_EQ(o.postAreaTag, w.postAreaTag);
    EXPECT_EQ(o.postAreaDir, w.postAreaDir);
    EXPECT_EQ(o.logAxis, w.logAxis);
    EXPECT_EQ(o.ignoreFrom, w.ignoreFrom);
    EXPECT_EQ(o.areasFile, w.areasFile);
    EXPECT_EQ(o.byLink, w.byLink);
    EXPECT_EQ(o.link, w.link);
    EXPECT_EQ(o.posters, w.posters);
    EXPECT_EQ(o.nets, w.nets);
    // An accepted command line prints nothing on either stream.
    EXPECT_EQ(out.str() + err.str(), "");
  }
}

// The rows cover single values out of range or malformed, missing and unwanted values, and options
// that exclude each other. Where several checks would refuse a line, the row also fixes which one
// speaks: --quiet-since with --by must get the message for that pair, not the general one about
// views.
TEST(StatsOptions, Refused) {
  struct {
    std::vector<std::string> args;
    // Only the part between the program's name and the pointer to --help, both added in the
    // comparison below. It is compared whole, so rewording a message in the parser means changing
    // its row.
    const char* want;
  } rows[] = {
      {{"-x"}, "unknown argument '-x'"},
      {{"--days", "0"}, "--days needs a whole number from 1 to 36600, not '0'"},
      {{"--days", "7x"}, "--days needs a whole number from 1 to 36600, not '7x'"},
      {{"--top", "-1"}, "--top needs a whole number from 1 to 1000, not '-1'"},
      {{"--by", "year"}, "--by takes one of day, link, month, week, not 'year'"},
      {{"--until", "24-12-2026"}, "--until needs a date YYYY-MM-DD, not '24-12-2026'"},
      {{"--days", "3", "--since", "2026-12-01"}, "--days and --since exclude each other"},
      {{"--quiet-since", "3", "--by", "day"}, "--quiet-since and --by exclude each other"},
      {{"--area"}, "--area needs a value"},
      {{"--area="}, "--area needs a value that is not empty"},
      {{"--csv=yes"}, "--csv takes no value"},
      {{"--log=yes"}, "--log takes no value"},
      {{"--areas", "a.prefs", "--by", "week"}, "--areas and --by exclude each other"},
      {{"--posters", "--nets"}, "--by, --quiet-since, --areas, --posters and --nets exclude each other"},
      {{"--by", "link", "--quiet-since", "2"}, "--by, --quiet-since, --areas, --posters and --nets exclude each other"},
      {{"--link", "2:5020/100", "--posters"}, "--link goes with the table or --by link"},
      {{"--by", "link", "--html", "a.html"}, "--html, --post and --post-area show the areas: not with --by link, --posters or --nets"},
      {{"--posters", "0"}, "--posters needs a whole number from 1 to 100000, not '0'"},
      {{"--ignore-from"}, "--ignore-from needs a value"},
      {{"--post-area", "PELNA.STATS"}, "--post-area needs an area tag and its directory"},
      {{"--post-area", "", "dir"}, "--post-area needs values that are not empty"},
      {{"--post-area", "A B", "dir"}, "--post-area needs a tag without blanks or control bytes"},
      {{"--help", "--days", "3"}, "unknown argument '--help'"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.want);
    std::ostringstream out, err;
    const ParsedArguments parsed = parseStatsArguments(row.args, out, err);
    ASSERT_TRUE(std::holds_alternative<int>(parsed));
    // The status for a bad command line that options.h promises, the same for every refusal.
    EXPECT_EQ(std::get<int>(parsed), 2);
    EXPECT_EQ(err.str(), std::string("pelna-stats: ") + row.want + " (pelna-stats --help)\n");
    // Standard output stays empty, so a refused --csv or --json run puts no stray text among the
    // data.
    EXPECT_EQ(out.str(), "");
  }
}

TEST(StatsOptions, HelpAndVersion) {
  for (const char* option : {"--help", "-h", "--version", "-V"}) {
    SCOPED_TRACE(option);
    std::ostringstream out, err;
    // The braces make a list of one argument, the only form in which these options are recognised.
    const ParsedArguments parsed = parseStatsArguments({option}, out, err);
    ASSERT_TRUE(std::holds_alternative<int>(parsed));
    EXPECT_EQ(std::get<int>(parsed), 0);
    // Both texts contain the program's name. Looking for no more than that lets the help be
    // reworded and the version change without touching the test.
    EXPECT_NE(out.str().find("pelna-stats"), std::string::npos);
    EXPECT_EQ(err.str(), "");
  }
}

}  // namespace
}  // namespace pelna
