#pragma once
// Exact and arbitrary-precision number payloads of expression nodes.
// Every GMP/MPFR object is owned by one of these values and released with it.
#include <gmpxx.h>
#include <mpfr.h>

#include <cstdint>
#include <string>

namespace quorvane {

// An arbitrary-precision signed integer.
struct BigInt {
  mpz_class inner;

  BigInt() = default;
  explicit BigInt(mpz_class v) : inner(std::move(v)) {}
  static BigInt from_i64(int64_t v);

  // Read from the limbs, without a call into GMP: asked of every Integer
  // operand whenever a sum or product is stored.
  bool is_zero() const { return inner.get_mpz_t()->_mp_size == 0; }
  bool is_one() const {
    const mpz_srcptr z = inner.get_mpz_t();
    return z->_mp_size == 1 && z->_mp_d[0] == 1;
  }
  bool fits_i64() const;
  int64_t to_i64() const;  // caller checks fits_i64()
  std::string decimal() const;
  std::string hex() const;  // lowercase, leading '-' when negative
  bool operator==(const BigInt& o) const { return cmp(inner, o.inner) == 0; }
};

// An arbitrary-precision rational, always canonical (lowest terms, positive denominator).
struct BigRat {
  mpq_class inner;

  BigRat() = default;
  // Takes a value that the caller has already canonicalised.
  explicit BigRat(mpq_class v) : inner(std::move(v)) {}
  // Reduces num/den; den must be non-zero (fatal "division by zero" otherwise).
  static BigRat from_parts(mpz_class num, mpz_class den);

  bool is_integer() const { return inner.get_den() == 1; }
  std::string text() const;  // "n" or "n/d"
  bool operator==(const BigRat& o) const { return cmp(inner, o.inner) == 0; }
};

// Owner of one MPFR float. Copies keep the source's precision.
class Mpfr {
 public:
  explicit Mpfr(mpfr_prec_t prec);
  Mpfr(const Mpfr& o);
  Mpfr(Mpfr&& o) noexcept;
  Mpfr& operator=(const Mpfr& o);
  Mpfr& operator=(Mpfr&& o) noexcept;
  ~Mpfr();

  mpfr_ptr get() { return v_; }
  mpfr_srcptr get() const { return v_; }
  mpfr_prec_t prec() const { return mpfr_get_prec(v_); }

 private:
  mpfr_t v_;
};

// An arbitrary-precision binary float with the precision it was requested at.
// Identity uses `prec`, not the inner float's own precision.
struct BigFloat {
  Mpfr inner;
  uint32_t prec;

  // value rounded to nearest at prec bits; prec 0 is fatal "precision out of range".
  static BigFloat from_double(uint32_t prec, double value);
  BigFloat(Mpfr v, uint32_t p) : inner(std::move(v)), prec(p) {}

  bool is_nan() const { return mpfr_nan_p(inner.get()) != 0; }
  // Equal prec, and both NaN or numerically equal (so -0 == +0).
  bool operator==(const BigFloat& o) const;
};

// The largest precision a float node may carry; beyond it MPFR would refuse or
// the allocation could not succeed.
inline constexpr uint32_t kMaxFloatPrec = 1u << 24;

// Decimal float text shared by all printers: the digit count MPFR picks for the
// precision, positional when the exponent allows, scientific otherwise.
std::string float_decimal_text(mpfr_srcptr x);

}  // namespace quorvane
