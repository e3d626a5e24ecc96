/*
 * Decodes a PNG just far enough to learn its size and how many distinct pixel values it has: it
 * joins the IDAT chunks, inflates them, undoes the row filters and counts. Input it does not
 * handle gives a default PngImage instead of an exception.
 */
#include "testing/png.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

namespace pelna::testing {

namespace {

// The casts through unsigned char keep bytes from 0x80 up from being sign-extended into the higher
// ones.
std::uint32_t bigEndian32(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

// Picks the neighbour closest to a + b - c, with ties going to a, then b: 10, 20 and 15 give p =
// 15 and so c.
int paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

}  // namespace

PngImage readPng(const std::string& bytes) {
  PngImage image;
  // 33 bytes are the signature (8) and a whole IHDR chunk (25).
  if (bytes.size() < 33 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return image;
  int depth = 0, type = 0;
  std::string compressed;
  // A chunk has 12 bytes besides its data: length, kind and checksum.
  for (std::size_t at = 8; at + 12 <= bytes.size();) {
    const std::uint32_t length = bigEndian32(bytes, at);
    const std::string kind = bytes.substr(at + 4, 4);
    if (at + 12 + length > bytes.size()) return {};
    if (kind == "IHDR") {
      image.width = static_cast<int>(bigEndian32(bytes, at + 8));
      image.height = static_cast<int>(bigEndian32(bytes, at + 12));
      depth = static_cast<unsigned char>(bytes[at + 16]);
      type = static_cast<unsigned char>(bytes[at + 17]);
    } else if (kind == "IDAT") {
      compressed += bytes.substr(at + 8, length);
    }
    at += 12 + length;
  }
  // Colour type 6 is RGBA and 2 is RGB; the rest get 0 and are turned down below.
  const int channels = type == 6 ? 4 : type == 2 ? 3 : 0;
  if (depth != 8 || channels == 0 || image.width <= 0 || image.height <= 0) return {};
  const std::size_t stride = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(channels);
  // Each row starts with a filter byte, hence stride + 1: 7 bytes for two RGB pixels.
  std::vector<unsigned char> raw((stride + 1) * static_cast<std::size_t>(image.height));
  uLongf rawSize = raw.size();
  if (uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef*>(compressed.data()), compressed.size()) != Z_OK ||
      rawSize != raw.size()) {
    return {};
  }
  // The zeros stand for the row above the first one.
  std::vector<unsigned char> previous(stride, 0), line(stride);
  std::set<std::uint32_t> seen;
  for (int y = 0; y < image.height; ++y) {
    const unsigned char* row = raw.data() + static_cast<std::size_t>(y) * (stride + 1);
    const int filter = row[0];
    for (std::size_t x = 0; x < stride; ++x) {
      // The same channel of the pixel to the left, or 0 for the first pixel.
      const int a = x >= static_cast<std::size_t>(channels) ? line[x - static_cast<std::size_t>(channels)] : 0;
      const int b = previous[x];
      const int c = x >= static_cast<std::size_t>(channels) ? previous[x - static_cast<std::size_t>(channels)] : 0;
      const int predictor = filter == 1 ? a : filter == 2 ? b : filter == 3 ? (a + b) / 2 : filter == 4 ? paeth(a, b, c) : 0;
      // The cast wraps modulo 256, as the filters require: 250 + 10 gives 4.
      line[x] = static_cast<unsigned char>(row[1 + x] + predictor);
    }
    // Counting stops at 1000, so `colours` is exact only below that.
    for (std::size_t x = 0; x < stride && seen.size() < 1000; x += static_cast<std::size_t>(channels)) {
      std::uint32_t pixel = 0;
      for (int k = 0; k < channels; ++k) pixel = pixel << 8 | line[x + static_cast<std::size_t>(k)];
      seen.insert(pixel);
    }
    previous = line;
  }
  image.colours = seen.size();
  return image;
}

}  // namespace pelna::testing
