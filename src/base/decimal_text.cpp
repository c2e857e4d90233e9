#include "base/decimal_text.hpp"

#include <charconv>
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
    out = "0." + std::string(size_t(-point), '0') + digits;
  } else if (size_t(point) >= digits.size()) {
    out = digits + std::string(size_t(point) - digits.size(), '0');
  } else {
    out = digits.substr(0, size_t(point)) + "." + digits.substr(size_t(point));
  }
  if (out == "0") return negative ? "-0" : "0";
  return negative ? "-" + out : out;
}

}  // namespace quorvane
