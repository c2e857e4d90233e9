#pragma once
// An exact rational that owns one FLINT fmpq, always in lowest terms with a
// positive denominator. A numerator and denominator that fit a machine word
// are stored inline, so copying, adding or freeing a small value touches no
// heap: the coefficients of truncated series are mostly such values, copied
// and combined many times over. Values cross to GMP through mpq().
#include <flint/fmpq.h>
#include <gmpxx.h>

#include <compare>
#include <cstddef>

namespace quorvane {

class Fmpq {
 public:
  Fmpq() { fmpq_init(v_); }
  Fmpq(long n) {  // NOLINT(google-explicit-constructor): an integer is a rational
    fmpq_init(v_);
    fmpz_set_si(fmpq_numref(v_), n);
  }
  // n/d in lowest terms; d must be nonzero.
  Fmpq(long n, long d) {
    fmpq_init(v_);
    fmpq_set_si(v_, n, static_cast<ulong>(d < 0 ? -d : d));
    if (d < 0) fmpq_neg(v_, v_);
  }
  Fmpq(const mpq_class& q) {  // NOLINT(google-explicit-constructor): exact, no rounding
    fmpq_init(v_);
    fmpq_set_mpq(v_, q.get_mpq_t());
  }
  Fmpq(const Fmpq& o) {
    fmpq_init(v_);
    if (o.is_small()) {
      *fmpq_numref(v_) = *fmpq_numref(o.v_);
      *fmpq_denref(v_) = *fmpq_denref(o.v_);
    } else {
      fmpq_set(v_, o.v_);
    }
  }
  Fmpq(Fmpq&& o) noexcept {
    fmpq_init(v_);
    fmpq_swap(v_, o.v_);
  }
  Fmpq& operator=(const Fmpq& o) {
    if (is_small() && o.is_small()) {
      *fmpq_numref(v_) = *fmpq_numref(o.v_);
      *fmpq_denref(v_) = *fmpq_denref(o.v_);
    } else {
      fmpq_set(v_, o.v_);
    }
    return *this;
  }
  Fmpq& operator=(Fmpq&& o) noexcept {
    fmpq_swap(v_, o.v_);
    return *this;
  }
  ~Fmpq() { fmpq_clear(v_); }

  fmpq* get() { return v_; }
  const fmpq* get() const { return v_; }
  const fmpz* num() const { return fmpq_numref(v_); }
  const fmpz* den() const { return fmpq_denref(v_); }

  mpq_class mpq() const {
    mpq_class out;
    fmpq_get_mpq(out.get_mpq_t(), v_);
    return out;
  }
  double get_d() const { return fmpq_get_d(v_); }

  int sign() const { return fmpq_sgn(v_); }
  bool is_zero() const { return fmpq_is_zero(v_); }
  bool is_one() const { return fmpq_is_one(v_); }
  bool is_integer() const { return fmpz_is_one(fmpq_denref(v_)); }
  // Bits of numerator and denominator together: the size of the value.
  size_t bits() const { return fmpz_bits(fmpq_numref(v_)) + fmpz_bits(fmpq_denref(v_)); }

  Fmpq& operator+=(const Fmpq& o) {
    fmpq_add(v_, v_, o.v_);
    return *this;
  }
  Fmpq& operator-=(const Fmpq& o) {
    fmpq_sub(v_, v_, o.v_);
    return *this;
  }
  Fmpq& operator*=(const Fmpq& o) {
    fmpq_mul(v_, v_, o.v_);
    return *this;
  }
  // Division by zero is the caller's error, as for GMP.
  Fmpq& operator/=(const Fmpq& o) {
    fmpq_div(v_, v_, o.v_);
    return *this;
  }
  // By a machine integer (nonzero for the division): one gcd fewer than
  // going through a rational.
  Fmpq& mul_si(long n) {
    fmpq_mul_si(v_, v_, n);
    return *this;
  }
  Fmpq& div_si(long n) {
    fmpz_t d;
    fmpz_init_set_si(d, n);
    fmpq_div_fmpz(v_, v_, d);
    fmpz_clear(d);
    return *this;
  }
  // this += a·b
  void add_product(const Fmpq& a, const Fmpq& b) { fmpq_addmul(v_, a.v_, b.v_); }

  friend Fmpq operator+(const Fmpq& a, const Fmpq& b) {
    Fmpq r;
    fmpq_add(r.v_, a.v_, b.v_);
    return r;
  }
  friend Fmpq operator-(const Fmpq& a, const Fmpq& b) {
    Fmpq r;
    fmpq_sub(r.v_, a.v_, b.v_);
    return r;
  }
  friend Fmpq operator*(const Fmpq& a, const Fmpq& b) {
    Fmpq r;
    fmpq_mul(r.v_, a.v_, b.v_);
    return r;
  }
  friend Fmpq operator/(const Fmpq& a, const Fmpq& b) {
    Fmpq r;
    fmpq_div(r.v_, a.v_, b.v_);
    return r;
  }
  friend Fmpq operator-(const Fmpq& a) {
    Fmpq r;
    fmpq_neg(r.v_, a.v_);
    return r;
  }
  friend bool operator==(const Fmpq& a, const Fmpq& b) { return fmpq_equal(a.v_, b.v_); }
  friend std::strong_ordering operator<=>(const Fmpq& a, const Fmpq& b) {
    const int c = fmpq_cmp(a.v_, b.v_);
    return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
  }

 private:
  // Both parts held in the word itself: copied by copying the words, the
  // common case, without a call into FLINT.
  bool is_small() const { return !COEFF_IS_MPZ(*fmpq_numref(v_)) && !COEFF_IS_MPZ(*fmpq_denref(v_)); }

  fmpq_t v_;
};

inline Fmpq abs(const Fmpq& a) { return a.sign() < 0 ? -a : a; }

}  // namespace quorvane
