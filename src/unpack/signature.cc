/*
 * Tells an archive format by comparing a bundle's first bytes with fixed signatures, where the
 * first match decides. The format then selects its name for messages and whether libarchive reads
 * it.
 */
#include "unpack/signature.h"

namespace pelna::unpack {

namespace {

// A head too short for the signature at `at` is no match, so short or empty input needs no check
// by the callers.
bool startsWith(std::string_view head, std::string_view with, std::size_t at = 0) {
  return head.size() >= at + with.size() && head.substr(at, with.size()) == with;
}

unsigned byteAt(std::string_view head, std::size_t at) {
  // 0x100 lies outside the range of a byte, so a missing byte equals no expected value.
  return at < head.size() ? static_cast<unsigned char>(head[at]) : 0x100;
}

}  // namespace

Format formatOf(std::string_view head) {
  using namespace std::string_view_literals;
  for (std::string_view zip : {"PK\x03\x04"sv, "PK\x05\x06"sv, "PK\x07\x08"sv, "PK00"sv}) {
    if (startsWith(head, zip)) return Format::zip;
  }
  if (startsWith(head, "\x60\xea"sv)) return Format::arj;
  // The two RAR signatures part at the seventh byte: 00 here, 01 for RAR5.
  if (startsWith(head, "Rar!\x1a\x07\x00"sv)) return Format::rar;
  if (startsWith(head, "Rar!\x1a\x07\x01\x00"sv)) return Format::rar5;
  if (startsWith(head, "7z\xbc\xaf\x27\x1c"sv)) return Format::sevenZip;
  // The text alone is not enough: the four bytes at offset 20 must match too, so this needs a head
  // of at least 24 bytes.
  if (startsWith(head, "ZOO "sv) && startsWith(head, "\xdc\xa7\xc4\xfd"sv, 20)) return Format::zoo;
  if ((startsWith(head, "-lh"sv, 2) || startsWith(head, "-lz"sv, 2)) && byteAt(head, 6) == '-') return Format::lha;
  if (byteAt(head, 0) == 0x1a && byteAt(head, 1) >= 0x01 && byteAt(head, 1) <= 0x14) return Format::arc;
  if (startsWith(head, "HA"sv)) return Format::ha;
  return Format::unknown;
}

const char* formatName(Format format) {
  switch (format) {
    case Format::zip: return "ZIP";
    case Format::sevenZip: return "7-Zip";
    case Format::lha: return "LHA";
    case Format::rar: return "RAR";
    case Format::rar5: return "RAR5";
    case Format::arj: return "ARJ";
    case Format::arc: return "ARC";
    case Format::zoo: return "ZOO";
    case Format::ha: return "HA";
    case Format::unknown: break;
  }
  return "unknown";
}

bool readWithLibarchive(Format format) {
  switch (format) {
    case Format::zip:
    case Format::sevenZip:
    case Format::lha:
    case Format::rar:
    case Format::rar5: return true;
    default: return false;
  }
}

}  // namespace pelna::unpack
