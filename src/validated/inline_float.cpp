/*
 * The heap paths, conversions and assignments of a float that keeps small significands in its own
 * body; assignment rebuilds the object in place where its storage cannot be reused.
 */
#include "validated/inline_float.hpp"

#include <new>

namespace quorvane {

void InlineFloat::init_heap(mpfr_prec_t prec) {
  mpfr_init2(v_, prec);
  mpfr_set_zero(v_, 1);
}

void InlineFloat::init_heap_copy(const InlineFloat& o) {
  mpfr_init2(v_, o.prec());
  mpfr_set(v_, o.v_, MPFR_RNDN);
}

InlineFloat::InlineFloat(const Mpfr& x) : InlineFloat(x.prec()) { mpfr_set(v_, x.get(), MPFR_RNDN); }

// Takes o's heap significand; o keeps a valid inline zero.
void InlineFloat::steal(InlineFloat& o) noexcept {
  std::memcpy(v_, o.v_, sizeof(v_));
  // Points o back at its own limbs; otherwise o's destructor would clear the significand that now
  // belongs to this object.
  mpfr_custom_init(o.limbs_, MPFR_PREC_MIN);
  mpfr_custom_init_set(o.v_, MPFR_ZERO_KIND, 0, MPFR_PREC_MIN, o.limbs_);
}

InlineFloat& InlineFloat::operator=(const InlineFloat& o) {
  if (this == &o) return *this;
  // At equal precision mpfr_set reuses the present storage, inline or heap, and rounds nothing.
  if (prec() == o.prec()) {
    mpfr_set(v_, o.v_, MPFR_RNDN);
    return *this;
  }
  this->~InlineFloat();
  init_like(o);
  return *this;
}

InlineFloat& InlineFloat::operator=(InlineFloat&& o) noexcept {
  // A self-move would otherwise destroy the value before reading it.
  if (this == &o) return *this;
  this->~InlineFloat();
  new (this) InlineFloat(std::move(o));
  return *this;
}

InlineFloat::operator Mpfr() const {
  Mpfr out(prec());
  mpfr_set(out.get(), v_, MPFR_RNDN);
  return out;
}

}  // namespace quorvane
