/*
 * Hashes known messages in pieces of several sizes and compares the hex text, so that the split
 * into updates is shown not to matter.
 */
#include "unpack/sha256.h"

#include <gtest/gtest.h>

namespace pelna::unpack {
namespace {

TEST(Sha256, KnownDigests) {
  const struct {
    std::string input;
    std::size_t piece;  // fed in pieces of this many bytes
    std::string want;
  } rows[] = {
      {"", 1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", 1, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 7,
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), 4096, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {std::string(64, 'a'), 64, "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input.substr(0, 20));
    Sha256 h;
    // `substr` shortens the last piece: 1000000 bytes in pieces of 4096 make 244 full updates and
    // one of 576. The empty message gets no update at all.
    for (std::size_t at = 0; at < row.input.size(); at += row.piece) h.update(std::string_view(row.input).substr(at, row.piece));
    EXPECT_EQ(h.hex(), row.want);
  }
}

}  // namespace
}  // namespace pelna::unpack
