#pragma once
// 7-Zip archives written by hand: a header of as many empty entries as a test asks for,
// LZMA-compressed as 7-Zip writes its headers, so that millions of entries fit in a few KB.

#include <cstddef>
#include <cstdint>
#include <string>

namespace pelna::testing {

/// A 7-Zip archive of `count` empty files, each named `name`, with an encoded header.
std::string sevenZipOfEmptyFiles(std::size_t count, const std::string& name);

/// The PPMd 7-Zip archive (written with a plain header, 7zz's -mhc=off) with its model's
/// memory set to `bytes`, its checksums made good again.
std::string withPpmdMemory(std::string archive, std::uint32_t bytes);

}  // namespace pelna::testing
