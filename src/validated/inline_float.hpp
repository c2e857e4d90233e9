#pragma once
// An MPFR number whose significand lives inside the object up to
// kInlineBits bits, so that making, copying and dropping a ball at the usual
// precisions touches no heap. Wider numbers fall back to MPFR's own storage.
// The precision is fixed at construction: MPFR may write any value into it,
// but nothing may change its precision (mpfr_set_prec, mpfr_swap, mpfr_clear
// on get() are not allowed).
#include <gmp.h>
#include <mpfr.h>

#include "kernel/numbers.hpp"

namespace quorvane {

class InlineFloat {
 public:
  static constexpr int kInlineLimbs = 5;
  static constexpr mpfr_prec_t kInlineBits = kInlineLimbs * GMP_NUMB_BITS;

  explicit InlineFloat(mpfr_prec_t prec);
  // The value of x at x's own precision.
  InlineFloat(const Mpfr& x);  // NOLINT: stands in where an Mpfr was taken
  InlineFloat(const InlineFloat& o);
  InlineFloat(InlineFloat&& o) noexcept;
  InlineFloat& operator=(const InlineFloat& o);
  InlineFloat& operator=(InlineFloat&& o) noexcept;
  ~InlineFloat();

  mpfr_ptr get() { return v_; }
  mpfr_srcptr get() const { return v_; }
  mpfr_prec_t prec() const { return mpfr_get_prec(v_); }
  operator Mpfr() const;  // NOLINT: a copy at the same precision

 private:
  bool is_inline() const { return mpfr_custom_get_significand(v_) == static_cast<const void*>(limbs_); }
  void init_like(const InlineFloat& o);
  void release();

  mpfr_t v_;
  mp_limb_t limbs_[kInlineLimbs];
};

}  // namespace quorvane
