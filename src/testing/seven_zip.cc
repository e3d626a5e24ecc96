/*
 * Assembles 7-Zip archives in memory byte by byte, and patches one field of an existing one. The
 * entry list is built as a plain header, packed by rawLzma and then described by a second, small
 * header; a 32-byte start header goes in front. The checksums depend on one another from the
 * inside out: the header's CRC is stored in the start header, whose own CRC covers it, so both
 * public functions compute them in that order.
 */
#include "testing/seven_zip.h"

#include <lzma.h>

#include <cstdint>
#include <stdexcept>

#include "dos/little_endian.h"
#include "testing/stored_zip.h"

namespace pelna::testing {

namespace {

// A number in 7-Zip's form: a first byte whose leading ones count the bytes that follow.
std::string number(std::uint64_t v) {
  // Takes the smallest n whose first byte still has room for the bits above the n low bytes: 300
  // fails 300 < 128, then passes 1 < 64 and becomes 0x81 0x2C.
  for (int n = 0; n < 8; ++n) {
    if ((v >> (8 * n)) < (std::uint64_t{1} << (7 - n))) {
      std::string s(1, static_cast<char>(((0xFF00u >> n) & 0xFF) | (v >> (8 * n))));
      for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
      return s;
    }
  }
  // Reached only from 2^56 up, where the first byte is all ones and carries no bits of the value.
  std::string s(1, '\xff');
  for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}

std::uint32_t crc32(const std::string& data) { return lzma_crc32(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), 0); }

// Bits fill from the high end: 10 bits give 0xFF 0xC0, with the unused low bits 0.
std::string allSet(std::size_t bits) {
  std::string v((bits + 7) / 8, '\xff');
  if (bits % 8 != 0) v.back() = static_cast<char>(0xFF00u >> (bits % 8));
  return v;
}

std::string rawLzma(const std::string& data, std::string& properties) {
  lzma_options_lzma options{};
  lzma_lzma_preset(&options, 6);
  options.dict_size = 1 << 20;
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&s, filters) != LZMA_OK) throw std::runtime_error("lzma_raw_encoder");
  std::string out(data.size() / 4 + 65536, '\0');
  s.next_in = reinterpret_cast<const std::uint8_t*>(data.data());
  s.avail_in = data.size();
  s.next_out = reinterpret_cast<std::uint8_t*>(out.data());
  s.avail_out = out.size();
  lzma_ret r;
  while ((r = lzma_code(&s, LZMA_FINISH)) == LZMA_OK) {
    if (s.avail_out == 0) {
      // resize may move the buffer, so the output pointer is set again behind the bytes already
      // used.
      const std::size_t used = out.size();
      out.resize(2 * used);
      s.next_out = reinterpret_cast<std::uint8_t*>(out.data() + used);
      s.avail_out = out.size() - used;
    }
  }
  if (r != LZMA_STREAM_END) throw std::runtime_error("lzma_code");
  out.resize(out.size() - s.avail_out);
  lzma_end(&s);
  // One byte packs the three parameters (pb 2, lp 0, lc 3 give 93) and four hold the dictionary
  // size: the 5 bytes that the coder record announces.
  properties = std::string(1, static_cast<char>((options.pb * 5 + options.lp) * 9 + options.lc)) +
               littleEndian(options.dict_size, 4);
  return out;
}

}  // namespace

std::string sevenZipOfEmptyFiles(std::size_t count, const std::string& name) {
  std::string names(1, '\0');  // not external
  std::string one;
  for (char c : name) one += std::string(1, c) + '\0';  // UTF-16LE of ASCII
  one += std::string(2, '\0');
  names.reserve(1 + one.size() * count);
  for (std::size_t i = 0; i < count; ++i) names += one;
  const std::string empty = allSet(count);
  const std::string header = "\x01\x05" + number(count) + "\x0e" + number(empty.size()) + empty + "\x0f" +
                             number(empty.size()) + empty + "\x11" + number(names.size()) + names +
                             std::string(2, '\0');
  std::string properties;
  const std::string packed = rawLzma(header, properties);
  const std::string next = "\x17\x06" + number(0) + number(1) + "\x09" + number(packed.size()) + std::string(1, '\0') +
                           "\x07\x0b" + number(1) + std::string(1, '\0') + number(1) + "\x23\x03\x01\x01\x05" +
                           properties + "\x0c" + number(header.size()) + std::string(2, '\0');
  std::string start;
  // The next header's offset counts from byte 32, where the packed data starts, so the packed size
  // serves as that offset.
  for (std::uint64_t v : {std::uint64_t{packed.size()}, std::uint64_t{next.size()}}) {
    start += littleEndian(static_cast<std::uint32_t>(v), 4) + littleEndian(static_cast<std::uint32_t>(v >> 32), 4);
  }
  start += littleEndian(crc32(next), 4);
  return std::string("7z\xbc\xaf\x27\x1c\x00\x04", 8) + littleEndian(crc32(start), 4) + start + packed + next;
}

}  // namespace pelna::testing

namespace pelna::testing {

std::string withPpmdMemory(std::string archive, std::uint32_t bytes) {
  auto le = [&](std::size_t at, int n) { return littleEndianAt(archive, at, n); };
  const std::size_t header = 32 + static_cast<std::size_t>(le(12, 8));
  const auto size = static_cast<std::size_t>(le(20, 8));
  const std::size_t coder = archive.find(std::string("\x03\x04\x01\x05", 4), header);
  if (header + size > archive.size() || coder == std::string::npos) throw std::runtime_error("no plain PPMd header");
  // Behind the 4 matched bytes comes one property byte, then the memory size; 4 bytes replace 4,
  // so no offset moves.
  archive.replace(coder + 5, 4, littleEndian(bytes, 4));
  archive.replace(28, 4, littleEndian(crc32(archive.substr(header, size)), 4));
  archive.replace(8, 4, littleEndian(crc32(archive.substr(12, 20)), 4));
  return archive;
}

}  // namespace pelna::testing
