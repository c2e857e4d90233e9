/*
 * Moves number values between machine types, GMP and MPFR objects, and text. Integers cross the
 * 64-bit boundary as a sign and a 64-bit magnitude, and rationals are reduced as they are built
 * from parts. Floats sit in an owner whose constructors set up the MPFR storage and whose
 * destructor clears it, so a copy or a move has to leave both sides initialised.
 */
#include "kernel/numbers.hpp"

#include <climits>
#include <memory>

#include "base/internal_error.hpp"

namespace quorvane {

BigInt BigInt::from_i64(int64_t v) {
  BigInt r;
  // mpz has no 64-bit setter on every platform; go through the magnitude so INT64_MIN is exact.
  uint64_t mag = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
  // One 64-bit word in host byte order: INT64_MIN gives the magnitude 2^63, which the negation
  // below turns into −2^63.
  mpz_import(r.inner.get_mpz_t(), 1, 1, sizeof(mag), 0, 0, &mag);
  if (v < 0) mpz_neg(r.inner.get_mpz_t(), r.inner.get_mpz_t());
  return r;
}

bool BigInt::fits_i64() const {
  static const mpz_class lo = [] { return BigInt::from_i64(INT64_MIN).inner; }();
  static const mpz_class hi = [] { return BigInt::from_i64(INT64_MAX).inner; }();
  return inner >= lo && inner <= hi;
}

int64_t BigInt::to_i64() const {
  // mpz_export writes nothing for zero, so this initial 0 is then the result.
  uint64_t mag = 0;
  size_t count = 0;
  mpz_export(&mag, &count, 1, sizeof(mag), 0, 0, inner.get_mpz_t());
  return sgn(inner) < 0 ? int64_t(uint64_t(0) - mag) : int64_t(mag);
}

std::string BigInt::decimal() const { return inner.get_str(10); }
std::string BigInt::hex() const { return inner.get_str(16); }

BigRat BigRat::from_parts(mpz_class num, mpz_class den) {
  if (den == 0) fatal("division by zero");
  mpq_class q;
  // Swapping takes over the limbs instead of copying them; canonicalize then turns 6/−4 into −3/2.
  mpz_swap(q.get_num_mpz_t(), num.get_mpz_t());
  mpz_swap(q.get_den_mpz_t(), den.get_mpz_t());
  q.canonicalize();
  return BigRat(std::move(q));
}

std::string BigRat::text() const {
  if (is_integer()) return inner.get_num().get_str(10);
  return inner.get_num().get_str(10) + "/" + inner.get_den().get_str(10);
}

Mpfr::Mpfr(mpfr_prec_t prec) { mpfr_init2(v_, prec); }
Mpfr::Mpfr(const Mpfr& o) {
  mpfr_init2(v_, o.prec());
  mpfr_set(v_, o.v_, MPFR_RNDN);
}
Mpfr::Mpfr(Mpfr&& o) noexcept {
  // A minimal float for the source to hold after the swap, since its destructor still clears it.
  mpfr_init2(v_, MPFR_PREC_MIN);
  mpfr_swap(v_, o.v_);
}
Mpfr& Mpfr::operator=(const Mpfr& o) {
  // mpfr_set_prec discards the old value, so self-assignment would lose it.
  if (this != &o) {
    mpfr_set_prec(v_, o.prec());
    mpfr_set(v_, o.v_, MPFR_RNDN);
  }
  return *this;
}
Mpfr& Mpfr::operator=(Mpfr&& o) noexcept {
  mpfr_swap(v_, o.v_);
  return *this;
}
Mpfr::~Mpfr() { mpfr_clear(v_); }

BigFloat BigFloat::from_double(uint32_t prec, double value) {
  if (prec == 0 || prec > kMaxFloatPrec) fatal("precision out of range");
  Mpfr m(prec);
  mpfr_set_d(m.get(), value, MPFR_RNDN);
  return BigFloat(std::move(m), prec);
}

bool BigFloat::operator==(const BigFloat& o) const {
  if (prec != o.prec) return false;
  bool an = is_nan(), bn = o.is_nan();
  if (an || bn) return an && bn;
  return mpfr_equal_p(inner.get(), o.inner.get()) != 0;
}

std::string float_decimal_text(mpfr_srcptr x) {
  if (mpfr_nan_p(x)) return mpfr_signbit(x) ? "-NaN" : "NaN";
  if (mpfr_inf_p(x)) return mpfr_signbit(x) ? "-inf" : "inf";
  if (mpfr_zero_p(x)) return mpfr_signbit(x) ? "-0" : "0";
  mpfr_exp_t e = 0;
  std::unique_ptr<char, void (*)(char*)> raw(mpfr_get_str(nullptr, &e, 10, 0, x, MPFR_RNDN),
                                             mpfr_free_str);
  std::string digits(raw.get());
  std::string sign;
  if (!digits.empty() && digits[0] == '-') {
    sign = "-";
    digits.erase(0, 1);
  }
  const auto m = static_cast<mpfr_exp_t>(digits.size());
  // The value is 0.digits × 10^e. At 53 bits, 1.5 has e = 1 and prints as 1.5000000000000000,
  // while 0.25 has e = 0 and prints as 2.5000000000000000e-1.
  if (e >= 1 && e <= m) {
    std::string out = sign + digits.substr(0, size_t(e));
    if (e < m) out += "." + digits.substr(size_t(e));
    return out;
  }
  return sign + digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(e - 1);
}

}  // namespace quorvane
