#include "validated/arb_bridge.hpp"

#include <arb_hypgeom.h>
#include <mpfr.h>

#include "validated/arb_raii.hpp"

namespace quorvane {

namespace {

// out := the magnitude bound that Arb's own conversion gives for the
// nonnegative x (exact Arb float, then arf_get_mag), without building that
// float: the top MAG_BITS bits of the significand's top limb plus one unit,
// renormalised when the increment carries out.
void mag_set_mpfr_upper(mag_t out, mpfr_srcptr x) {
  if (mpfr_zero_p(x)) {
    mag_zero(out);
    return;
  }
  if (!mpfr_number_p(x)) {
    mag_inf(out);
    return;
  }
  const auto* limbs = static_cast<const mp_limb_t*>(mpfr_custom_get_significand(x));
  const mp_limb_t top = limbs[(mpfr_get_prec(x) - 1) / GMP_NUMB_BITS];
  mp_limb_t man = (top >> (GMP_NUMB_BITS - MAG_BITS)) + 1;
  slong exp = slong(mpfr_get_exp(x));
  if (man >> MAG_BITS) {
    man >>= 1;
    ++exp;
  }
  fmpz_set_si(MAG_EXPREF(out), exp);
  MAG_MAN(out) = man;
}

}  // namespace

void to_arb(arb_ptr out, const ArbBall& x) {
  arf_set_mpfr(arb_midref(out), x.mid.get());
  mag_set_mpfr_upper(arb_radref(out), x.rad.get());
}

std::optional<ArbBall> from_arb(arb_srcptr x, uint32_t p) {
  // Built where it is returned: every return below hands back `out` itself.
  std::optional<ArbBall> out;
  if (!arb_is_finite(x)) return out;
  ArbBall& r = out.emplace(p);
  const int ternary = arf_get_mpfr(r.mid.get(), arb_midref(x), MPFR_RNDN);
  const mag_struct* m = arb_radref(x);
  if (mag_is_zero(m)) {
    mpfr_set_zero(r.rad.get(), 1);
  } else if (!COEFF_IS_MPZ(MAG_EXP(m))) {
    mpfr_set_ui_2exp(r.rad.get(), MAG_MAN(m), MAG_EXP(m) - MAG_BITS, MPFR_RNDU);
  } else {
    Arf rad;
    arf_set_mag(rad.get(), m);
    arf_get_mpfr(r.rad.get(), rad.get(), MPFR_RNDU);
  }
  // An exact midpoint needs no rounding term.
  if (ternary != 0) add_rounding_error(r.rad.get(), r.mid.get(), p, ternary);
  if (!mpfr_number_p(r.mid.get()) || !mpfr_number_p(r.rad.get())) out.reset();
  return out;
}

namespace {

void apply(ArbFunction f, arb_ptr out, arb_srcptr in, slong wp) {
  switch (f) {
    case ArbFunction::Gamma: arb_gamma(out, in, wp); break;
    case ArbFunction::Digamma: arb_digamma(out, in, wp); break;
    case ArbFunction::Erf: arb_hypgeom_erf(out, in, wp); break;
    case ArbFunction::Erfc: arb_hypgeom_erfc(out, in, wp); break;
    case ArbFunction::Trigamma: {  // ψ1(x) = ζ(2, x)
      Arb two;
      arb_set_ui(two.get(), 2);
      arb_hurwitz_zeta(out, two.get(), in, wp);
      break;
    }
    case ArbFunction::LambertW: arb_lambertw(out, in, 0, wp); break;
    case ArbFunction::LambertWLower: arb_lambertw(out, in, 1, wp); break;
    case ArbFunction::Dilog:
      // Arb's polylogarithm has no value at the branch point itself, where
      // Li2(1) = ζ(2) = π²/6.
      if (arb_is_one(in)) {
        arb_const_pi(out, wp);
        arb_sqr(out, out, wp);
        arb_div_ui(out, out, 6, wp);
      } else {
        arb_polylog_si(out, 2, in, wp);
      }
      break;
  }
}

}  // namespace

std::optional<ArbBall> arb_unary(const ArbBall& x, ArbFunction f, uint32_t guard_bits) {
  if (!mpfr_number_p(x.mid.get()) || !mpfr_number_p(x.rad.get())) return std::nullopt;
  const uint32_t p = x.prec;
  Arb in, out;
  to_arb(in.get(), x);
  apply(f, out.get(), in.get(), slong(p) + slong(guard_bits));
  return from_arb(out.get(), p);
}

std::optional<ArbBall> arb_point_value(mpfr_srcptr x, ArbFunction f, uint32_t p, uint32_t guard_bits) {
  if (!mpfr_number_p(x)) return std::nullopt;
  Arb in, out;
  arf_set_mpfr(arb_midref(in.get()), x);  // exact, whatever x's precision
  apply(f, out.get(), in.get(), slong(p) + slong(guard_bits));
  return from_arb(out.get(), p);
}

}  // namespace quorvane
