#pragma once
// Reading back the PNG files a renderer wrote: their size and how many colours they show.

#include <cstddef>
#include <string>

namespace pelna::testing {

/// What a PNG file holds.
struct PngImage {
  int width = 0;
  int height = 0;
  std::size_t colours = 0;  ///< distinct pixel values (at most 1,000 counted)
};

/// Decodes an 8-bit RGB or RGBA PNG (the form rsvg-convert and Chromium write); a width of 0
/// when the bytes are no such PNG.
PngImage readPng(const std::string& bytes);

}  // namespace pelna::testing
