#include "validated/inline_float.hpp"

#include <cstring>
#include <new>

namespace quorvane {

namespace {

size_t limb_count(mpfr_prec_t prec) { return size_t((prec + GMP_NUMB_BITS - 1) / GMP_NUMB_BITS); }

}  // namespace

InlineFloat::InlineFloat(mpfr_prec_t prec) {
  if (prec <= kInlineBits) {
    mpfr_custom_init(limbs_, prec);
    mpfr_custom_init_set(v_, MPFR_ZERO_KIND, 0, prec, limbs_);
  } else {
    mpfr_init2(v_, prec);
    mpfr_set_zero(v_, 1);
  }
}

InlineFloat::InlineFloat(const Mpfr& x) : InlineFloat(x.prec()) { mpfr_set(v_, x.get(), MPFR_RNDN); }

void InlineFloat::init_like(const InlineFloat& o) {
  if (o.is_inline()) {
    std::memcpy(v_, o.v_, sizeof(v_));
    std::memcpy(limbs_, o.limbs_, limb_count(o.prec()) * sizeof(mp_limb_t));
    mpfr_custom_move(v_, limbs_);
  } else {
    mpfr_init2(v_, o.prec());
    mpfr_set(v_, o.v_, MPFR_RNDN);
  }
}

InlineFloat::InlineFloat(const InlineFloat& o) { init_like(o); }

InlineFloat::InlineFloat(InlineFloat&& o) noexcept {
  if (o.is_inline()) {
    init_like(o);
    return;
  }
  // Take the heap significand; the source keeps a valid inline zero.
  std::memcpy(v_, o.v_, sizeof(v_));
  mpfr_custom_init(o.limbs_, MPFR_PREC_MIN);
  mpfr_custom_init_set(o.v_, MPFR_ZERO_KIND, 0, MPFR_PREC_MIN, o.limbs_);
}

void InlineFloat::release() {
  if (!is_inline()) mpfr_clear(v_);
}

InlineFloat& InlineFloat::operator=(const InlineFloat& o) {
  if (this == &o) return *this;
  if (prec() == o.prec()) {
    mpfr_set(v_, o.v_, MPFR_RNDN);
    return *this;
  }
  release();
  init_like(o);
  return *this;
}

InlineFloat& InlineFloat::operator=(InlineFloat&& o) noexcept {
  if (this == &o) return *this;
  release();
  new (this) InlineFloat(std::move(o));
  return *this;
}

InlineFloat::~InlineFloat() { release(); }

InlineFloat::operator Mpfr() const {
  Mpfr out(prec());
  mpfr_set(out.get(), v_, MPFR_RNDN);
  return out;
}

}  // namespace quorvane
