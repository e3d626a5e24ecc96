/*
 * Checks `formatOf` against a table of short heads, both real signatures and near misses that must
 * stay unknown.
 */
#include "unpack/signature.h"

#include <gtest/gtest.h>

#include <string>

namespace pelna::unpack {
namespace {

using namespace std::string_literals;

TEST(Signature, FirstBytesTellTheFormat) {
  // The text, its 0x1a and two NULs make 20 bytes, which puts the four magic bytes at offset 20,
  // where `formatOf` looks for them.
  const std::string zooHead = "ZOO 2.10 Archive.\x1a\0\0"s + "\xdc\xa7\xc4\xfd"s;
  // The near misses mark the edges of the rules: after 0x1a, the byte 0x14 is still ARC while 0x00
  // and 0x15 are not. The heads need the `s` suffix, since a plain literal would end at its first
  // NUL and lose the bytes after it.
  const struct {
    const char* name;
    std::string head;
    Format want;
  } rows[] = {
      {"zip local header", "PK\x03\x04\x14\0"s, Format::zip},
      {"zip empty", "PK\x05\x06"s, Format::zip},
      {"zip spanned", "PK\x07\x08"s, Format::zip},
      {"zip PK00", "PK00PK\x03\x04"s, Format::zip},
      {"zip central header only", "PK\x01\x02"s, Format::unknown},
      {"arj", "\x60\xea\x29\0"s, Format::arj},
      {"rar 4", "Rar!\x1a\x07\x00\xcf"s, Format::rar},
      {"rar 5", "Rar!\x1a\x07\x01\x00"s, Format::rar5},
      {"rar of another version", "Rar!\x1a\x07\x02\x00"s, Format::unknown},
      {"7-zip", "7z\xbc\xaf\x27\x1c\0\x04"s, Format::sevenZip},
      {"zoo", zooHead, Format::zoo},
      {"zoo without its magic", zooHead.substr(0, 20) + "xxxx", Format::unknown},
      {"lha lh5", "\x2a\x9c-lh5-"s, Format::lha},
      {"lha lzs", "\x2a\x9c-lzs-"s, Format::lha},
      {"lha without the closing dash", "\x2a\x9c-lh5x"s, Format::unknown},
      {"arc", "\x1a\x08"s, Format::arc},
      {"arc highest method", "\x1a\x14"s, Format::arc},
      {"arc end mark alone", "\x1a\x00"s, Format::unknown},
      {"arc past the methods", "\x1a\x15"s, Format::unknown},
      {"ha", "HA\x02\0"s, Format::ha},
      {"tar", "ustar\0"s, Format::unknown},
      {"gzip", "\x1f\x8b\x08"s, Format::unknown},
      {"empty", ""s, Format::unknown},
      {"one byte", "P"s, Format::unknown},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(formatOf(row.head), row.want);
  }
}

}  // namespace
}  // namespace pelna::unpack
