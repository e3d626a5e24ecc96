#include "dos/text.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dos/failure.h"

namespace pelna {

void appendText(Text& t, std::string_view piece) {
  if (t.size() + piece.size() > kTextLimit) raiseFailure(kIllegalFunctionCall, "text longer than 32767 bytes");
  t.append(piece);
}

void appendByte(Text& t, char byte) {
  if (t.size() >= kTextLimit) raiseFailure(kIllegalFunctionCall, "text longer than 32767 bytes");
  t.push_back(byte);
}

Text joinText(std::string_view a, std::string_view b) {
  Text t(a);
  appendText(t, b);
  return t;
}

namespace {

// Lays out digits d (value d * 10^e, no trailing zeros) in fixed or exponent form.
Text layoutDigits(const std::string& d, int e, int maxDigits) {
  const int n = static_cast<int>(d.size());
  Text out;
  if (std::abs(e) <= maxDigits && n + e <= maxDigits) {
    if (n + e >= 1) {
      const int whole = n + e;
      if (whole >= n) {
        out = d + std::string(whole - n, '0');
      } else {
        out = d.substr(0, whole) + "." + d.substr(whole);
      }
    } else {
      out = "." + std::string(-(n + e), '0') + d;
    }
    return out;
  }
  out = d.substr(0, 1);
  if (n > 1) out += "." + d.substr(1);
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
    if (i < 0) {
      d = "1000000";
      ++exp10;
    } else {
      ++d[i];
    }
  }
  int e = exp10 - 6;
  while (d.size() > 1 && d.back() == '0') {
    d.pop_back();
    ++e;
  }
  return sign + layoutDigits(d, e, 7);
}

Text numberText(std::int32_t x) {
  const long long v = x;
  const Text sign = v < 0 ? "-" : " ";
  std::string d = std::to_string(v < 0 ? -v : v);
  int e = 0;
  while (d.size() > 1 && d.back() == '0') {
    d.pop_back();
    ++e;
  }
  return sign + layoutDigits(d, e, 16);
}

Text numberItemText(float x) { return numberText(x) + " "; }
Text numberItemText(std::int32_t x) { return numberText(x) + " "; }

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
    number += "e" + std::string(negative ? "-" : "") + std::to_string(e);
  }
  skip();
  if (i < n && (t[i] == '%' || t[i] == '&') && (fullStop || exponent)) {
    raiseFailure(kTypeMismatch, "numericValue");
  }
  errno = 0;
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

std::int32_t toInt32(double x) {
  const double r = std::nearbyint(x);
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) raiseFailure(kOverflow, "toInt32");
  return static_cast<std::int32_t>(r);
}

Text int16Bytes(std::int16_t n) {
  const auto u = static_cast<std::uint16_t>(n);
  return Text{static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
}

Text charText(long c) {
  if (c < 0 || c > 255) raiseFailure(kIllegalFunctionCall, "charText");
  return Text(1, static_cast<char>(c));
}

int charCode(std::string_view t) {
  if (t.empty()) raiseFailure(kIllegalFunctionCall, "charCode of an empty text");
  return static_cast<unsigned char>(t[0]);
}

Text firstChars(std::string_view t, long n) {
  if (n < 0) raiseFailure(kIllegalFunctionCall, "firstChars");
  return Text(t.substr(0, static_cast<std::size_t>(n)));
}

Text lastChars(std::string_view t, long n) {
  if (n < 0) raiseFailure(kIllegalFunctionCall, "lastChars");
  const auto k = static_cast<std::size_t>(n);
  return k >= t.size() ? Text(t) : Text(t.substr(t.size() - k));
}

Text middleChars(std::string_view t, long p, long n) {
  if (p < 1 || n < 0) raiseFailure(kIllegalFunctionCall, "middleChars");
  const auto start = static_cast<std::size_t>(p - 1);
  if (start >= t.size()) return Text();
  return Text(t.substr(start, static_cast<std::size_t>(n)));
}

long findText(std::string_view t, std::string_view pattern, long start) {
  if (start < 1) raiseFailure(kIllegalFunctionCall, "findText");
  if (t.empty()) return 0;
  const auto from = static_cast<std::size_t>(start - 1);
  if (pattern.empty()) return from < t.size() ? start : 0;
  if (from >= t.size() || pattern.size() > t.size() - from) return 0;
  // memchr for the first byte, then a compare: the plain scan is far slower on long texts.
  const char* base = t.data();
  const char* p = base + from;
  const char* last = base + (t.size() - pattern.size());
  while (p <= last) {
    p = static_cast<const char*>(std::memchr(p, pattern[0], static_cast<std::size_t>(last - p) + 1));
    if (p == nullptr) return 0;
    if (std::memcmp(p + 1, pattern.data() + 1, pattern.size() - 1) == 0) return p - base + 1;
    ++p;
  }
  return 0;
}

Text repeatChar(long n, int c) {
  if (n < 0) raiseFailure(kIllegalFunctionCall, "repeatChar");
  if (static_cast<std::size_t>(n) > kTextLimit) raiseFailure(kIllegalFunctionCall, "repeatChar");
  return Text(static_cast<std::size_t>(n), static_cast<char>(c & 0xFF));
}

Text upperCase(std::string_view t) {
  Text out(t);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

Text dateText(const ClockReading& now) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", now.month, now.day, now.year);
  return buf;
}

Text timeText(const ClockReading& now) {
  int h = now.hour, m = now.minute, s = now.second;
  if (now.hundredths >= 50) ++s;
  if (s >= 60) {
    s -= 60;
    ++m;
  }
  if (m >= 60) {
    m -= 60;
    ++h;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", h, m, s);
  return buf;
}

}  // namespace pelna
