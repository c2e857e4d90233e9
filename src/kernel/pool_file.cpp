// Pool-file pieces shared by the reader and the writer: error texts, the
// predicate-kind numbering of the file, and the radix-16 float text.
#include "kernel/pool_file.hpp"

#include <memory>

#include "kernel/pool_file_format.hpp"

namespace quorvane {

// False for exactly the kinds whose message() is a fixed text; the others put detail into it. A
// kind added later counts as having a detail unless it is listed here.
bool PoolIoError::has_detail() const {
  switch (kind) {
    case Kind::BadMagic:
    case Kind::Truncated:
    case Kind::InvalidUtf8: return false;
    default: return true;
  }
}

std::string PoolIoError::message() const {
  switch (kind) {
    case Kind::Io: return "io error: " + detail;
    case Kind::BadMagic: return "not an quorvane pool file (bad magic)";
    case Kind::UnsupportedVersion:
      return "unsupported pool file version " + detail + "; run `quorvane migrate-pool`";
    case Kind::Truncated: return "pool file truncated or incomplete";
    case Kind::InvalidUtf8: return "pool file contains invalid UTF-8";
    case Kind::UnknownDomainTag: return "pool file has unknown domain tag " + detail;
    case Kind::UnknownNodeTag: return "pool file has unknown node tag " + detail;
    case Kind::UnknownPredicateKind: return "pool file has unknown predicate kind " + detail;
    case Kind::InvalidNumeric: return "pool file has invalid numeric: " + detail;
  }
  return "pool file error";
}

namespace pool_file {

// File code by in-memory kind (Lt, Le, Gt, Ge, Eq, Ne, And, Or, Not, True, False).
constexpr uint8_t kFileCodeOfKind[kPredicateKindCount] = {2, 3, 4, 5, 0, 1, 6, 7, 8, 9, 10};

// The enum value is the table index, so the table must follow the declaration order of
// PredicateKind.
uint8_t predicate_file_code(PredicateKind k) { return kFileCodeOfKind[static_cast<int>(k)]; }

// Searches the same table backwards, so the two directions cannot disagree: code 5 sits at index 3
// and gives Ge, while code 11 gives nullopt, which the reader refuses.
std::optional<PredicateKind> predicate_from_file_code(uint8_t code) {
  for (int k = 0; k < kPredicateKindCount; ++k)
    if (kFileCodeOfKind[k] == code) return PredicateKind(k);
  return std::nullopt;
}

}  // namespace pool_file

std::string float_hex_text(mpfr_srcptr x) {
  // The sign bit is read directly because a comparison with zero would lose the sign of -0 and of
  // NaN.
  const bool negative = mpfr_signbit(x) != 0;
  const std::string sign = negative ? "-" : "";
  if (mpfr_nan_p(x)) return sign + "@NaN@";
  if (mpfr_inf_p(x)) return sign + "@inf@";
  if (mpfr_zero_p(x)) return sign + "0";
  mpfr_exp_t e = 0;
  // A digit count of 0 lets MPFR choose enough digits to read the value back exactly at its own
  // precision. The string is MPFR's allocation and must go back through mpfr_free_str.
  std::unique_ptr<char, void (*)(char*)> raw(mpfr_get_str(nullptr, &e, 16, 0, x, MPFR_RNDN), mpfr_free_str);
  std::string digits(raw.get());
  if (!digits.empty() && digits[0] == '-') digits.erase(0, 1);
  const auto m = static_cast<mpfr_exp_t>(digits.size());
  // The value is 0.DIGITS times 16^e, so a point after the first e digits gives plain notation;
  // with e == m there is no point at all.
  if (e >= 1 && e <= m) {
    std::string out = sign + digits.substr(0, size_t(e));
    if (e < m) out += "." + digits.substr(size_t(e));
    return out;
  }
  // Moving the point behind the first digit lowers the exponent by one: 16^25 comes back as digits
  // "1000..." with e = 26 and is written as "1.000...@25".
  return sign + digits.substr(0, 1) + "." + digits.substr(1) + "@" + std::to_string(e - 1);
}

}  // namespace quorvane
