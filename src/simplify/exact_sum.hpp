#pragma once
// An exact rational that stays in a machine word while it fits, so summing
// small integer coefficients allocates nothing; it moves to GMP on overflow
// or as soon as a non-integer takes part.
#include <gmpxx.h>

#include <cstdint>
#include <optional>

namespace quorvane {

class ExactSum {
 public:
  ExactSum() = default;
  explicit ExactSum(int64_t v) : small_(v) {}
  explicit ExactSum(const mpz_class& v) {
    if (v.fits_slong_p())
      small_ = v.get_si();
    else
      big_ = mpq_class(v);
  }
  explicit ExactSum(const mpq_class& v) : big_(v) {}

  ExactSum& operator+=(const ExactSum& o) {
    int64_t r;
    if (!big_ && !o.big_ && !__builtin_add_overflow(small_, o.small_, &r)) {
      small_ = r;
      return *this;
    }
    mpq_class sum = value() + o.value();
    big_ = std::move(sum);
    return *this;
  }
  ExactSum& operator*=(const ExactSum& o) {
    int64_t r;
    if (!big_ && !o.big_ && !__builtin_mul_overflow(small_, o.small_, &r)) {
      small_ = r;
      return *this;
    }
    mpq_class product = value() * o.value();
    big_ = std::move(product);
    return *this;
  }

  bool is_zero() const { return big_ ? sgn(*big_) == 0 : small_ == 0; }
  int sign() const { return big_ ? sgn(*big_) : (small_ > 0) - (small_ < 0); }
  bool equals(int64_t v) const { return big_ ? *big_ == mpq_class(mpz_class(static_cast<long>(v))) : small_ == v; }
  bool is_small() const { return !big_; }
  int64_t small() const { return small_; }
  mpq_class value() const { return big_ ? *big_ : mpq_class(mpz_class(static_cast<long>(small_))); }

 private:
  int64_t small_ = 0;  // meaningful while big_ is empty
  std::optional<mpq_class> big_;
};

}  // namespace quorvane
