/*
 * Turns doubles into decimal text by rearranging the characters a standard formatter wrote, so the
 * digits themselves are never recomputed. The positional form takes shortest round-trip digits
 * from std::to_chars and moves the point; the scientific form prints a fixed number of digits and
 * passes the result through the exponent tidying.
 */
#include "base/decimal_text.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "base/internal_error.hpp"

namespace quorvane {

std::string positional_shortest(double d) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  if (ec != std::errc()) fatal("to_chars failed on a double");
  std::string sci(buf, end);
  if (sci == "inf" || sci == "-inf" || sci == "nan") return sci;
  const size_t e_at = sci.find('e');
  // atoi takes the sign and skips leading zeros: "-07" gives -7.
  const int exponent = std::atoi(sci.c_str() + e_at + 1);
  std::string mantissa = sci.substr(0, e_at);
  const bool negative = mantissa[0] == '-';
  if (negative) mantissa.erase(0, 1);
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits += c;
  // value = 0.d1d2... × 10^(exponent + 1)
  const int point = exponent + 1;
  std::string out;
  if (point <= 0) {
    // 1.5e-3 has digits 15 and point -2, giving 0.0015.
    out = "0." + std::string(size_t(-point), '0') + digits;
  } else if (size_t(point) >= digits.size()) {
    out = digits + std::string(size_t(point) - digits.size(), '0');
  } else {
    out = digits.substr(0, size_t(point)) + "." + digits.substr(size_t(point));
  }
  if (out == "0") return negative ? "-0" : "0";
  return negative ? "-" + out : out;
}

std::string tidy_exponent(std::string s) {
  const size_t e = s.find('e');
  if (e == std::string::npos) return s;
  std::string mant = s.substr(0, e), ex = s.substr(e + 1);
  bool neg = false;
  if (!ex.empty() && (ex[0] == '+' || ex[0] == '-')) {
    neg = ex[0] == '-';
    ex.erase(0, 1);
  }
  // An exponent of only zeros keeps its last one: find_first_not_of returns npos, so size() - 1
  // wins.
  ex.erase(0, std::min(ex.find_first_not_of('0'), ex.size() - 1));
  return mant + "e" + (neg ? "-" : "") + ex;
}

std::string scientific_text(double x, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*e", digits, x);
  return tidy_exponent(buf);
}

}  // namespace quorvane
