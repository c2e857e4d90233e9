#include "numeric/decimal_text.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace quorvane {

namespace {

bool is_unicode_space(uint32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Length of the UTF-8 sequence starting at s[i], or absent when malformed.
std::optional<size_t> utf8_length(std::string_view s, size_t i) {
  const auto b = uint8_t(s[i]);
  const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return std::nullopt;
  for (size_t k = 1; k < n; ++k)
    if ((uint8_t(s[i + k]) >> 6) != 2) return std::nullopt;
  return n;
}

uint32_t utf8_decode(std::string_view s, size_t i, size_t n) {
  static constexpr uint8_t kLeadMask[] = {0, 0x7f, 0x1f, 0x0f, 0x07};
  uint32_t c = uint8_t(s[i]) & kLeadMask[n];
  for (size_t k = 1; k < n; ++k) c = (c << 6) | (uint8_t(s[i + k]) & 0x3f);
  return c;
}

// The text without Unicode white space at either end (malformed UTF-8 stays and fails later).
std::string_view trim_unicode(std::string_view s) {
  size_t lo = 0;
  while (lo < s.size()) {
    auto n = utf8_length(s, lo);
    if (!n || !is_unicode_space(utf8_decode(s, lo, *n))) break;
    lo += *n;
  }
  size_t hi = s.size();
  while (hi > lo) {
    size_t start = hi - 1;
    while (start > lo && (uint8_t(s[start]) >> 6) == 2) --start;
    auto n = utf8_length(s, start);
    if (!n || start + *n != hi || !is_unicode_space(utf8_decode(s, start, *n))) break;
    hi = start;
  }
  return s.substr(lo, hi - lo);
}

}  // namespace

std::expected<mpz_class, NumberTheoryErrorKind> parse_decimal_integer(std::string_view text, bool trim) {
  const auto invalid = std::unexpected(NumberTheoryErrorKind::invalid("invalid decimal integer string"));
  std::string digits;
  bool negative = false, sign_seen = false;
  for (char c : trim ? trim_unicode(text) : text) {
    if (c >= '0' && c <= '9') {
      digits += c;
    } else if (is_ascii_space(c)) {
      continue;
    } else if (c == '_' && !digits.empty()) {
      continue;
    } else if ((c == '+' || c == '-') && digits.empty() && !sign_seen) {
      sign_seen = true;
      negative = c == '-';
    } else {
      return invalid;
    }
  }
  if (digits.empty()) return invalid;
  mpz_class n(digits, 10);
  return negative ? mpz_class(-n) : n;
}

bool integer_is_odd(const mpz_class& n) { return mpz_odd_p(n.get_mpz_t()) != 0; }

}  // namespace quorvane
