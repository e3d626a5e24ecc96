/*
 * Writes numbers as display text or raw bytes. Both numberText forms reduce a value to digits and
 * a power of ten, with trailing zeros moved into the power, and layoutDigits then chooses fixed or
 * exponent form.
 */
#include "dos/number_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace pelna {

namespace {

// Lays out digits d (value d * 10^e, no trailing zeros) in fixed or exponent form.
Text layoutDigits(const std::string& d, int e, int maxDigits) {
  const int n = static_cast<int>(d.size());
  Text out;
  // With maxDigits 7, ten million arrives as "1" with e = 7; n + e is 8, so it is written 1E+07.
  if (std::abs(e) <= maxDigits && n + e <= maxDigits) {
    if (n + e >= 1) {
      const int whole = n + e;
      if (whole >= n) {
        out = d + std::string(whole - n, '0');
      } else {
        out = d.substr(0, whole) + "." + d.substr(whole);
      }
    } else {
      // No zero stands before the full stop: "5" with e = -2 gives ".05".
      out.assign(1, '.').append(static_cast<std::size_t>(-(n + e)), '0').append(d);
    }
    return out;
  }
  out = d.substr(0, 1);
  if (n > 1) out.append(1, '.').append(d, 1);
  const int shown = e + n - 1;
  char buf[16];
  std::snprintf(buf, sizeof buf, "E%c%02d", shown < 0 ? '-' : '+', std::abs(shown));
  return out + buf;
}

}  // namespace

Text numberText(float x) {
  const Text sign = (x < 0) ? "-" : " ";
  const double m = std::fabs(static_cast<double>(x));
  if (m == 0 || !std::isfinite(m)) return sign + (m == 0 ? "0" : "INF");
  // glibc prints the exact decimal expansion; the first eight digits decide the rounding.
  char buf[200];
  std::snprintf(buf, sizeof buf, "%.150e", m);
  std::string all;
  all.push_back(buf[0]);
  const char* p = buf + 2;
  while (*p != 'e') all.push_back(*p++);
  int exp10 = std::atoi(p + 1);
  std::string d = all.substr(0, 7);
  if (all[7] >= '5') {
    int i = 6;
    while (i >= 0 && d[i] == '9') d[i--] = '0';
    // The carry ran through seven nines, so 1 and six zeros with a higher exponent keep the length
    // at seven.
    if (i < 0) {
      d = "1000000";
      ++exp10;
    } else {
      ++d[i];
    }
  }
  // The digits now count as a whole number: 1.5 is 1500000 with e = -6, then 15 with e = -1.
  int e = exp10 - 6;
  while (d.size() > 1 && d.back() == '0') {
    d.pop_back();
    ++e;
  }
  return sign + layoutDigits(d, e, 7);
}

Text numberText(std::int32_t x) {
  // Widened first, because -2147483648 has no positive form in 32 bits.
  const long long v = x;
  const Text sign = v < 0 ? "-" : " ";
  std::string d = std::to_string(v < 0 ? -v : v);
  int e = 0;
  while (d.size() > 1 && d.back() == '0') {
    d.pop_back();
    ++e;
  }
  // A 32-bit integer has at most ten digits, so a limit of 16 keeps it in fixed form.
  return sign + layoutDigits(d, e, 16);
}

Text numberItemText(float x) { return numberText(x) + " "; }
Text numberItemText(std::int32_t x) { return numberText(x) + " "; }

Text int16Bytes(std::int16_t n) {
  const auto u = static_cast<std::uint16_t>(n);
  return Text{static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
}

Text withSeparators(unsigned long long n) {
  const std::string digits = std::to_string(n);
  Text out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // For 1234567 the commas go before i = 1 and i = 4, where six and three digits remain.
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

}  // namespace pelna
