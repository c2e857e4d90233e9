/*
 * Formats doubles and checks names for generated source text. The float path takes shortest digits
 * and a decimal exponent from std::to_chars, then lays them out itself, choosing the form by
 * magnitude. The name check compares ASCII ranges directly, so the locale has no influence.
 */
#include "base/source_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace quorvane {

std::string float_text(double x) {
  // Non-finite values leave here: their text has no exponent to split at.
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  // Shortest round-trip digits and their decimal exponent, from the
  // scientific form "d.ddde±x".
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string sci(buf, end);
  const bool negative = sci.front() == '-';
  if (negative) sci.erase(0, 1);
  const size_t epos = sci.find('e');
  const int exp10 = std::atoi(sci.c_str() + epos + 1);
  std::string digits;
  for (size_t i = 0; i < epos; ++i)
    if (sci[i] != '.') digits += sci[i];
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = negative ? "-" : "";
  const double mag = std::fabs(x);
  if (mag == 0 || (mag >= 1e-4 && mag < 1e16)) {
    // Positional: the point sits after digit number exp10 + 1.
    const int point = exp10 + 1;
    if (point <= 0) {
      // 2.5e-4 has digits 25 and point -3, giving 0.00025.
      out += "0." + std::string(size_t(-point), '0') + digits;
    } else if (size_t(point) >= digits.size()) {
      // The added ".0" keeps a whole number recognisable as floating point.
      out += digits + std::string(size_t(point) - digits.size(), '0') + ".0";
    } else {
      out += digits.substr(0, size_t(point)) + "." + digits.substr(size_t(point));
    }
    return out;
  }
  out += digits.substr(0, 1);
  if (digits.size() > 1) out += "." + digits.substr(1);
  // Going through an int drops the plus sign and leading zeros: "e-07" becomes "e-7".
  out += "e" + std::to_string(exp10);
  return out;
}

bool is_identifier(std::string_view s) {
  if (s.empty()) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!alpha(s[0])) return false;
  for (char c : s)
    if (!alpha(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

}  // namespace quorvane
