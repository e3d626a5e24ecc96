#include "dos/number_reading.h"

#include <cmath>
#include <cstdlib>

#include "dos/failure.h"

namespace pelna {

namespace {

// The digits after "&H" (hexadecimal) or "&O" / "&" (octal), from `i`, standing just after
// the ampersand; up to the first byte that is not a digit of the base. A value from 32,768
// to 65,535 is the 16-bit word's negative reading.
double radixValue(std::string_view t, std::size_t i) {
  const std::size_t n = t.size();
  int base = 8;
  if (i < n && (t[i] == 'H' || t[i] == 'h')) {
    base = 16;
    ++i;
  } else if (i < n && (t[i] == 'O' || t[i] == 'o')) {
    ++i;
  } else if (!(i < n && t[i] >= '0' && t[i] <= '9')) {
    return 0;
  }
  double v = 0;
  for (; i < n; ++i) {
    const char c = t[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else break;
    if (digit >= base) break;
    v = v * base + digit;
    if (!std::isfinite(v)) raiseFailure(kOverflow, "numericValue");
  }
  if (v <= 65535 && v > 32767) v -= 65536;
  return v;
}

// A decimal number from `i`: sign, digits with one full stop, an exponent after E or D;
// blanks, tabs, CR and LF between them are ignored. 0 when no digit comes.
double decimalValue(std::string_view t, std::size_t i) {
  const std::size_t n = t.size();
  auto skip = [&] {
    while (i < n && (t[i] == ' ' || t[i] == '\t' || t[i] == '\r' || t[i] == '\n')) ++i;
  };
  std::string number;
  skip();
  if (i < n && (t[i] == '+' || t[i] == '-')) {
    if (t[i] == '-') number.push_back('-');
    ++i;
  }
  bool fullStop = false, exponent = false;
  std::size_t digits = 0;
  for (;; ++i) {
    skip();
    if (i >= n) break;
    if (t[i] >= '0' && t[i] <= '9') {
      number.push_back(t[i]);
      ++digits;
    } else if (t[i] == '.' && !fullStop) {
      number.push_back('.');
      fullStop = true;
    } else {
      break;
    }
  }
  if (digits == 0) return 0;
  skip();
  if (i < n && (t[i] == 'E' || t[i] == 'e' || t[i] == 'D' || t[i] == 'd')) {
    exponent = true;
    ++i;
    skip();
    bool negative = false;
    if (i < n && (t[i] == '+' || t[i] == '-')) {
      negative = t[i] == '-';
      ++i;
    }
    long long e = 0;
    for (;; ++i) {
      skip();
      if (i >= n || t[i] < '0' || t[i] > '9') break;
      if (e < 100000000) e = e * 10 + (t[i] - '0');
    }
    number.append(negative ? "e-" : "e").append(std::to_string(e));
  }
  skip();
  if (i < n && (t[i] == '%' || t[i] == '&') && (fullStop || exponent)) {
    raiseFailure(kTypeMismatch, "numericValue");
  }
  const double v = std::strtod(number.c_str(), nullptr);
  if (std::isinf(v)) raiseFailure(kOverflow, "numericValue");
  return v;
}

}  // namespace

double numericValue(std::string_view t) {
  std::size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n')) ++i;
  if (i < t.size() && t[i] == '&') return radixValue(t, i + 1);
  return decimalValue(t, i);
}

std::int16_t toInt16(double x) {
  const double r = std::nearbyint(x);
  if (!(r >= -32768.0 && r <= 32767.0)) raiseFailure(kOverflow, "toInt16");
  return static_cast<std::int16_t>(r);
}

std::optional<std::int16_t> int16IfReadable(std::string_view t) {
  try {
    return toInt16(numericValue(t));
  } catch (const Failure& failure) {
    // Overflow and type mismatch are this reading's "no number"; anything else goes on.
    if (failure.failureNumber != kOverflow && failure.failureNumber != kTypeMismatch) throw;
    return std::nullopt;
  }
}

}  // namespace pelna
