/*
 * Holds a table of configuration texts, each paired with the seven values expected from it. The
 * table is built on the first call and handed out by reference after that, so a caller may keep
 * references to its cases. A new case needs seven wanted values, with "" for each line the text
 * lacks.
 */
#include "testing/config_cases.h"

namespace pelna::testing {

const std::vector<ConfigCase>& configCases() {
  const std::string seven = "5020\r\n100\r\n0\r\nJane Doe\r\nnetmail/\r\ninbound/\r\nunzip -o\r\n";
  const std::vector<std::string> sevenValues{"5020", "100", "0", "Jane Doe", "netmail/", "inbound/", "unzip -o"};
  // In the mixed case, CR LF, LF and CR each end one line: after 4 comes an empty line, the two
  // CRs after 6 leave another, and 7 is an eighth line that is not read. Comment lines do not
  // count towards the seven, but empty lines do. The literal with byte 26 is split after \x1a
  // because the digit 3 would otherwise be read as part of the hex escape.
  static const std::vector<ConfigCase> cases{
      {"seven lines in CR LF", seven, sevenValues},
      {"comments before, between and after", "'head\r\n5020\r\n'mid\r\n100\r\n0\r\nJane Doe\r\n"
                                             "netmail/\r\ninbound/\r\nunzip -o\r\n'tail\r\nextra\r\n",
       sevenValues},
      {"last line without line end", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\nunzip", {"1", "2", "3", "4", "5", "6", "unzip"}},
      {"final CR ends the last line", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\nunzip\r", {"1", "2", "3", "4", "5", "6", "unzip"}},
      {"final LF ends the last line", "1\n2\n3\n4\n5\n6\nunzip\n", {"1", "2", "3", "4", "5", "6", "unzip"}},
      {"LF line ends, as Linux editors write", "'c\n5020\n100\n0\nJane Doe\nnetmail/\ninbound/\nunzip -o\n'tail\n",
       sevenValues},
      {"CR line ends keep every first byte", "5020\r100\r0\rJane Doe\rnetmail/\rinbound/\runzip -o", sevenValues},
      {"CR before an apostrophe: a comment", "1\r'comment\r\n2\r\n", {"1", "2", "", "", "", "", ""}},
      {"mixed line ends", "1\r\n2\n3\r4\n\r\n6\r\r7\n", {"1", "2", "3", "4", "", "6", ""}},
      {"LF CR is two line ends", "1\n\r3\r\n", {"1", "", "3", "", "", "", ""}},
      {"empty line counts", "1\r\n\r\n3\r\n", {"1", "", "3", "", "", "", ""}},
      {"blank then apostrophe is a value", " 'x\r\n", {" 'x", "", "", "", "", "", ""}},
      {"fewer than seven lines", "1\r\n2\r\n", {"1", "2", "", "", "", "", ""}},
      {"only comments", "'a\r\n'b\r\n", {"", "", "", "", "", "", ""}},
      {"no bytes at all", "", {"", "", "", "", "", "", ""}},
      {"byte 26 ends the text", "1\r\n2\x1a" "3\r\n4\r\n", {"1", "2", "", "", "", "", ""}},
      {"36-character user name", "1\r\n2\r\n3\r\n" + std::string(36, 'u') + "\r\n",
       {"1", "2", "3", std::string(36, 'u'), "", "", ""}},
      {"37-character user name is cut", "1\r\n2\r\n3\r\n" + std::string(36, 'u') + "v\r\n",
       {"1", "2", "3", std::string(36, 'u'), "", "", ""}},
      {"blanks are kept", " 5020 \r\n1\r\n2\r\n Jane \r\nnetmail/  \r\n", {" 5020 ", "1", "2", " Jane ", "netmail/  ", "", ""}},
      {"CR as the last byte after a CR LF", "1\r\n\r", {"1", "", "", "", "", "", ""}},
  };
  return cases;
}

}  // namespace pelna::testing
