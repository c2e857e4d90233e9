#pragma once
// An MPFR number whose significand lives inside the object up to
// kInlineBits bits, so that making, copying and dropping a ball at the usual
// precisions touches no heap. Wider numbers fall back to MPFR's own storage.
// The precision is fixed at construction: MPFR may write any value into it,
// but nothing may change its precision (mpfr_set_prec, mpfr_swap, mpfr_clear
// on get() are not allowed).
#include <gmp.h>
#include <mpfr.h>

#include <cstring>

#include "kernel/numbers.hpp"

namespace quorvane {

class InlineFloat {
 public:
  static constexpr int kInlineLimbs = 5;
  static constexpr mpfr_prec_t kInlineBits = kInlineLimbs * GMP_NUMB_BITS;

  // 0 at prec bits.
  explicit InlineFloat(mpfr_prec_t prec) {
    if (prec > kInlineBits) {
      init_heap(prec);
      return;
    }
    mpfr_custom_init(limbs_, prec);
    mpfr_custom_init_set(v_, MPFR_ZERO_KIND, 0, prec, limbs_);
  }
  // The value of x at x's own precision.
  InlineFloat(const Mpfr& x);  // NOLINT: stands in where an Mpfr was taken
  InlineFloat(const InlineFloat& o) { init_like(o); }
  InlineFloat(InlineFloat&& o) noexcept {
    if (o.is_inline())
      init_like(o);
    else
      steal(o);
  }
  InlineFloat& operator=(const InlineFloat& o);
  InlineFloat& operator=(InlineFloat&& o) noexcept;
  ~InlineFloat() {
    if (!is_inline()) mpfr_clear(v_);
  }

  mpfr_ptr get() { return v_; }
  mpfr_srcptr get() const { return v_; }
  mpfr_prec_t prec() const { return mpfr_get_prec(v_); }
  operator Mpfr() const;  // NOLINT: a copy at the same precision

 private:
  bool is_inline() const { return mpfr_custom_get_significand(v_) == static_cast<const void*>(limbs_); }
  // Copies o, keeping the copy's limbs inside this object when o's are in o.
  void init_like(const InlineFloat& o) {
    if (!o.is_inline()) {
      init_heap_copy(o);
      return;
    }
    std::memcpy(v_, o.v_, sizeof(v_));
    // All the inline limbs, used or not: a copy of fixed size compiles to a few
    // moves, where the exact count would be a call into the C library.
    std::memcpy(limbs_, o.limbs_, sizeof(limbs_));
    mpfr_custom_move(v_, limbs_);
  }
  void init_heap(mpfr_prec_t prec);
  void init_heap_copy(const InlineFloat& o);
  void steal(InlineFloat& o) noexcept;

  mpfr_t v_;
  mp_limb_t limbs_[kInlineLimbs];
};

}  // namespace quorvane
