// Text in, numericValue out, and its number forms.

#include <cmath>
#include <cstdint>
#include <string>

#include "dos/number_reading.h"
#include "dos/number_text.h"
#include "dos/text.h"
#include "fuzz/fuzz_support.h"

// Feeds the text to numericValue, then takes an accepted value through two narrower forms: single
// precision, printed and read back, and a 16-bit integer. Refusal is fine only with the listed
// failure numbers.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string t(reinterpret_cast<const char*>(data), size);
  double v;
  try {
    v = pelna::numericValue(t);
  } catch (const pelna::Failure& f) {
    FUZZ_CHECK(allowedFailure(f, {6, 13}));
    return 0;
  }
  FUZZ_CHECK(std::isfinite(v));
  const float single = static_cast<float>(v);
  // A finite double such as 1e39 is beyond single precision, so it has no text form to check.
  if (std::isfinite(single)) {
    const pelna::Text shown = pelna::numberText(single);
    FUZZ_CHECK(shown.size() >= 2 && shown.size() <= 13);
    FUZZ_CHECK(shown[0] == ' ' || shown[0] == '-');
    // The text form reads back as the same single-precision value, to 7 digits.
    const double back = pelna::numericValue(shown);
    FUZZ_CHECK(std::fabs(back - single) <= std::fabs(single) * 1e-6 + 1e-45);
  }
  try {
    const std::int16_t n = pelna::toInt16(v);
    FUZZ_CHECK(std::fabs(n - v) <= 0.5);
  } catch (const pelna::Failure& f) {
    // Refusal is allowed only from 32767.5 outwards: 32767.4 must convert.
    FUZZ_CHECK(f.failureNumber == 6 && std::fabs(v) >= 32767.5);
  }
  return 0;
}
