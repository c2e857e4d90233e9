#include "validated/arbprec/exp_sin_kernel.hpp"

#include "validated/arbprec/fixed_point.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace quorvane {

namespace {

// Table entries are rounded to nearest at this precision, one unit above any
// working precision the kernels use (target + kGuard <= 286 bits).
constexpr mpfr_prec_t kTableBits = InlineFloat::kInlineBits;
constexpr uint32_t kGuard = 30;
constexpr int kFactorials = 40;
constexpr int kTableLimbs = int(kTableBits / GMP_NUMB_BITS);

// The reduced argument of exp lies in [0, log 2): 178 steps of 2^-8; that of
// sin in [0, π/2): 403 steps of 2^-8.
constexpr unsigned kExpSteps = 178, kSinSteps = 403;

// The least n >= 1 with shift·n + log2(n!) >= bits: past it u^n/n! < 2^-bits
// for 0 <= u < 2^-shift (one bit of margin for the rounding of log2).
int first_negligible_term(int shift, int bits) {
  double have = 0;
  for (int n = 1;; ++n) {
    have += shift + std::log2(double(n));
    if (have >= bits + 1) return n;
  }
}

struct Tables {
  InlineFloat ln2{kTableBits}, half_pi{kTableBits};
  std::vector<InlineFloat> exp_coarse, exp_mid, exp_fine;  // exp(j·2^-8), exp(j·2^-16), exp(j·2^-24)
  // sin(a) and 1 - cos(a) as fractions, cut off, at a = j·2^-8 and j·2^-16.
  using Fractions = std::vector<std::array<mp_limb_t, kTableLimbs>>;
  Fractions sin_coarse, one_minus_cos_coarse, sin_fine, one_minus_cos_fine;
  std::vector<std::array<mp_limb_t, kTableLimbs>> inv_factorial_fixed;  // 1/n! for n >= 2, cut off
  // first_negligible_term(24 or 16, bits) for every bits up to kTableBits.
  int exp_terms[kTableBits + 1], sin_terms[kTableBits + 1];

  Tables() {
    mpfr_const_log2(ln2.get(), MPFR_RNDN);
    mpfr_const_pi(half_pi.get(), MPFR_RNDN);
    mpfr_div_2ui(half_pi.get(), half_pi.get(), 1, MPFR_RNDN);
    fill(exp_coarse, kExpSteps, 8, mpfr_exp);
    fill(exp_mid, 256, 16, mpfr_exp);
    fill(exp_fine, 256, 24, mpfr_exp);
    fill_sin_cos(sin_coarse, one_minus_cos_coarse, kSinSteps, 8);
    fill_sin_cos(sin_fine, one_minus_cos_fine, 256, 16);
    for (int bits = 0; bits <= int(kTableBits); ++bits) {
      exp_terms[bits] = first_negligible_term(24, bits);
      sin_terms[bits] = first_negligible_term(16, bits);
    }
    InlineFloat f(kTableBits);
    mpfr_set_ui(f.get(), 1, MPFR_RNDN);
    Mpfr n_factorial(4 * kTableBits);  // exact for every n < kFactorials
    mpfr_set_ui(n_factorial.get(), 1, MPFR_RNDN);
    for (int n = 0; n < kFactorials; ++n) {
      if (n > 0) mpfr_mul_ui(n_factorial.get(), n_factorial.get(), unsigned(n), MPFR_RNDN);
      mpfr_ui_div(f.get(), 1, n_factorial.get(), MPFR_RNDZ);
      inv_factorial_fixed.emplace_back();
      if (n >= 2) fixed::from_float(inv_factorial_fixed.back().data(), f.get(), kTableLimbs);
    }
  }

  // Angles below π/2: every sine and 1 - cosine is a fraction below 1.
  static void fill_sin_cos(Fractions& sines, Fractions& one_minus_cosines, unsigned count, unsigned shift) {
    InlineFloat x(64), y(kTableBits);
    sines.resize(count);
    one_minus_cosines.resize(count);
    for (unsigned j = 0; j < count; ++j) {
      mpfr_set_ui_2exp(x.get(), j, -mpfr_exp_t(shift), MPFR_RNDN);
      mpfr_sin(y.get(), x.get(), MPFR_RNDN);
      fixed::from_float(sines[j].data(), y.get(), kTableLimbs);
      mpfr_cos(y.get(), x.get(), MPFR_RNDN);
      mpfr_ui_sub(y.get(), 1, y.get(), MPFR_RNDN);
      fixed::from_float(one_minus_cosines[j].data(), y.get(), kTableLimbs);
    }
  }

  static void fill(std::vector<InlineFloat>& out, unsigned count, unsigned shift,
                   int (*fn)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t)) {
    InlineFloat x(64), y(kTableBits);
    out.reserve(count);
    for (unsigned j = 0; j < count; ++j) {
      mpfr_set_ui_2exp(x.get(), j, -mpfr_exp_t(shift), MPFR_RNDN);
      fn(y.get(), x.get(), MPFR_RNDN);
      out.push_back(y);
    }
  }
};

const Tables& tables() {
  static const Tables t;
  return t;
}

// A table entry cut to its top limbs, enough for working precision w with
// 40 bits to spare: the cut changes it by less than 2^-(w+39) relatively,
// below every error counted in the bounds, and spares MPFR the product of
// full-length operands at low precision.
class Entry {
 public:
  Entry(const InlineFloat& x, mpfr_prec_t w) {
    mpfr_srcptr f = x.get();
    const long all = long((mpfr_get_prec(f) + GMP_NUMB_BITS - 1) / GMP_NUMB_BITS);
    const long kept = std::min(all, long((w + 40 + GMP_NUMB_BITS - 1) / GMP_NUMB_BITS));
    mp_limb_t* d = static_cast<mp_limb_t*>(mpfr_custom_get_significand(f));
    const bool zero = mpfr_zero_p(f);
    mpfr_custom_init_set(v_, zero ? MPFR_ZERO_KIND : MPFR_REGULAR_KIND, zero ? 0 : mpfr_get_exp(f),
                         kept * GMP_NUMB_BITS, d + (all - kept));
  }
  mpfr_srcptr get() const { return v_; }

 private:
  mpfr_t v_;
};

// The coefficients 1/k! (k >= 2) as fractions of kTableLimbs limbs, cut off;
// the leading n limbs are the fraction cut to n limbs.
const mp_limb_t* coefficient(int k, int n) { return tables().inv_factorial_fixed[k].data() + (kTableLimbs - n); }

// s := c(first) ± x·(c(first + step) ± x·(... c(first + step·(count - 1)))),
// with − throughout when `alternating`, in fixed point of n limbs, for
// coefficients at most 1/2 and 0 <= x < 2^-small: every partial value stays in
// [0, 1). The value of step k reaches s multiplied by x^k, so the step keeps
// only the limbs that carry its part of 2^-bits: each step drops less than
// three units of its last limb (product, coefficient, x cut off), which
// weighs less than 3·2^-bits in s, so s is within 3·count·2^-bits.
void fixed_horner(mp_limb_t* s, const mp_limb_t* x, int first, int step, int count, bool alternating, int n,
                  int small, int bits) {
  auto limbs_at = [&](int k) {
    const int need = std::max(1, bits - small * k);
    return std::min(n, (need + GMP_NUMB_BITS - 1) / GMP_NUMB_BITS);
  };
  mpn_zero(s, n);
  int len = limbs_at(count - 1);
  const mp_limb_t* last = coefficient(first + step * (count - 1), len);
  mpn_copyi(s + n - len, last, len);
  for (int k = count - 2; k >= 0; --k) {
    len = limbs_at(k);
    mp_limb_t* top = s + n - len;
    fixed::mul(top, x + n - len, top, len);
    const mp_limb_t* c = coefficient(first + step * k, len);
    if (alternating)
      mpn_sub_n(top, c, top, len);
    else
      mpn_add_n(top, c, top, len);
  }
}

// out := x + x·y·h, or x - x·y·h when `alternating`, h the fixed_horner sum
// (none when count is 0): a series whose first term x is kept exact, e.g.
// exp(u) - 1 = u + u·u·(1/2 + u/6 + ...) and sin u = u - u·u²·(1/6 - ...).
void series_after_first(mp_limb_t* out, const mp_limb_t* x, const mp_limb_t* y, int first, int step, int count,
                        bool alternating, int n, int small, int bits) {
  mpn_copyi(out, x, n);
  if (count <= 0) return;
  mp_limb_t t[fixed::kMaxLimbs];
  fixed_horner(t, y, first, step, count, alternating, n, small, bits);
  fixed::mul(t, y, t, n);
  fixed::mul(t, x, t, n);
  if (alternating)
    mpn_sub_n(out, out, t, n);
  else
    mpn_add_n(out, out, t, n);
}

// With sa = sin a, da = 1 - cos a, sb = sin b, db = 1 - cos b (fractions):
// sin(a + b) = sa - sa·db + sb - da·sb into s, 1 - cos(a + b) = da + db -
// da·db + sa·sb into d. The sums run modulo 1; false when either true sum
// leaves [0, 1).
bool sin_cos_step(mp_limb_t* s, mp_limb_t* d, const mp_limb_t* sa, const mp_limb_t* da, const mp_limb_t* sb,
                  const mp_limb_t* db, int n) {
  mp_limb_t t[fixed::kMaxLimbs];
  long s_whole = 0, d_whole = 0;
  mpn_copyi(s, sa, n);
  fixed::mul(t, sa, db, n);
  s_whole -= long(mpn_sub_n(s, s, t, n));
  s_whole += long(mpn_add_n(s, s, sb, n));
  fixed::mul(t, da, sb, n);
  s_whole -= long(mpn_sub_n(s, s, t, n));
  mpn_copyi(d, da, n);
  d_whole += long(mpn_add_n(d, d, db, n));
  fixed::mul(t, da, db, n);
  d_whole -= long(mpn_sub_n(d, d, t, n));
  fixed::mul(t, sa, sb, n);
  d_whole += long(mpn_add_n(d, d, t, n));
  return s_whole == 0 && d_whole == 0;
}

// Limbs of the fixed-point series at working precision w: eight bits beyond it.
int series_limbs(mpfr_prec_t w) { return int((w + 8 + GMP_NUMB_BITS - 1) / GMP_NUMB_BITS); }

bool in_kernel_range(mpfr_srcptr m, uint32_t p) {
  return p <= kPointKernelMaxPrec && mpfr_regular_p(m) && mpfr_get_exp(m) <= 19 && mpfr_get_prec(m) <= kTableBits;
}

// t := m - k·c in [0, c·steps·2^-8) with k an integer, at t's precision; the
// first guess of k from doubles is corrected at most twice. The rounding of
// k·c and of t leaves an error below 2^(19 + 2 - prec(t)).
std::optional<long> reduce(InlineFloat& t, mpfr_srcptr m, const InlineFloat& c, unsigned steps) {
  InlineFloat kc(mpfr_get_prec(t.get()));
  long k = long(std::floor(mpfr_get_d(m, MPFR_RNDN) / mpfr_get_d(c.get(), MPFR_RNDN)));
  for (int attempt = 0; attempt < 3; ++attempt) {
    mpfr_mul_si(kc.get(), c.get(), k, MPFR_RNDN);
    mpfr_sub(t.get(), m, kc.get(), MPFR_RNDN);
    if (mpfr_sgn(t.get()) < 0) {
      --k;
    } else if (mpfr_cmp_ui_2exp(t.get(), steps, -8) >= 0) {
      ++k;
    } else {
      return k;
    }
  }
  return std::nullopt;
}

// m = k·c + j·2^-bits + u with 0 <= u < 2^-bits, u a fraction of n limbs
// (cut off: below one unit of its last limb), and the working precision w;
// none outside the kernels' range.
struct Reduced {
  long k;
  unsigned long j;
  mp_limb_t u[fixed::kMaxLimbs];
  int n;
  mpfr_prec_t w;
};

std::optional<Reduced> reduced(mpfr_srcptr m, uint32_t p, const InlineFloat& c, unsigned steps, unsigned bits) {
  if (!in_kernel_range(m, p)) return std::nullopt;
  const mpfr_prec_t w = p + kGuard;
  InlineFloat t(w + 32);
  const std::optional<long> k = reduce(t, m, c, steps);
  if (!k) return std::nullopt;
  Reduced out{*k, 0, {}, series_limbs(w), w};
  // t < 2 as n + 1 limbs with its units bit on top: the leading bits + 1 bits
  // are j, the rest, shifted down to a fraction of n limbs, is u.
  mp_limb_t f[fixed::kMaxLimbs + 1];
  const int n = out.n;
  fixed::from_float(f, t.get(), n + 1, 1);
  const unsigned low = GMP_NUMB_BITS - 1 - bits;
  out.j = f[n] >> low;
  f[n] &= (mp_limb_t(1) << low) - 1;
  mpn_rshift(f, f, n + 1, GMP_NUMB_BITS - 1);
  mpn_copyi(out.u, f, n);
  return out;
}

}  // namespace

std::optional<PointValue> exp_point(mpfr_srcptr m, uint32_t p) {
  const Tables& tb = tables();
  // exp(m) = 2^k · exp(j1·2^-8) · exp(j2·2^-16) · exp(j3·2^-24) · exp(u), 0 <= u < 2^-24.
  std::optional<Reduced> r = reduced(m, p, tb.ln2, kExpSteps, 24);
  if (!r) return std::nullopt;
  const mpfr_prec_t w = r->w;
  const unsigned long j = r->j;
  PointValue out{InlineFloat(w), {}};
  // exp(u) = 1 + u + u²·Σ_{k>=2} u^(k-2)/k!, the last sum in fixed point.
  const int n = r->n, terms = tb.exp_terms[w + 2];
  const mp_limb_t* fu = r->u;
  mp_limb_t sum[fixed::kMaxLimbs];
  series_after_first(sum, fu, fu, 2, 1, terms - 2, false, n, 24, int(w) + 8);
  fixed::to_float_one_plus(out.value.get(), sum, n);
  mpfr_mul(out.value.get(), out.value.get(), Entry(tb.exp_fine[j & 255], w).get(), MPFR_RNDN);
  mpfr_mul(out.value.get(), out.value.get(), Entry(tb.exp_mid[(j >> 8) & 255], w).get(), MPFR_RNDN);
  mpfr_mul(out.value.get(), out.value.get(), Entry(tb.exp_coarse[j >> 16], w).get(), MPFR_RNDN);
  mpfr_mul_2si(out.value.get(), out.value.get(), r->k, MPFR_RNDN);
  if (!mpfr_regular_p(out.value.get())) return std::nullopt;
  // Relative errors: series 2^-(w-2) (fixed point below 2^-(w+2), rounding to
  // w bits one unit, tail 2^-(w+2)), three products 2^-w each, tables and
  // reduction far below; together under 2^-(w-4), so |value - exp(m)| <=
  // |value|·2^-(w-5).
  out.err = MagBound::of_abs(out.value.get()).scaled(-int64_t(w - 5));
  return out;
}

std::optional<PointValue> sin_point(mpfr_srcptr m, uint32_t p, unsigned quarters) {
  const Tables& tb = tables();
  // m = q·π/2 + a1 + a2 + u, a1 = j1·2^-8, a2 = j2·2^-16, 0 <= u < 2^-16.
  std::optional<Reduced> r = reduced(m, p, tb.half_pi, kSinSteps, 16);
  if (!r) return std::nullopt;
  const mpfr_prec_t w = r->w;
  const unsigned long j1 = r->j >> 8, j2 = r->j & 255;
  // Errors below in units of 2^-w; every value is at most 1 in magnitude.
  // In fixed point, with z = u² and v = a2 + u:
  //   s = sin u = u - u·z·Σ_{k>=1} (-z)^(k-1)/(2k+1)!,
  //   c = 1 - cos u = z·Σ_{k>=1} (-z)^(k-1)/(2k)!,
  // each within 2^-(w+2) with its tail; then sin and 1 - cos of v = a2 + u
  // from the tables at a2 (both stay in range: below 2^-7 and 2^-15).
  const int n = r->n, terms = tb.sin_terms[w + 2];
  const int sin_terms = terms / 2, cos_terms = (terms + 1) / 2;
  const mp_limb_t* fu = r->u;
  mp_limb_t z[fixed::kMaxLimbs], s[fixed::kMaxLimbs], c[fixed::kMaxLimbs];
  fixed::mul(z, fu, fu, n);
  series_after_first(s, fu, z, 3, 2, sin_terms - 1, true, n, 32, int(w) + 8);
  mpn_zero(c, n);
  if (cos_terms > 1) {
    fixed_horner(c, z, 2, 2, cos_terms - 1, true, n, 32, int(w) + 8);
    fixed::mul(c, z, c, n);
  }
  // The same step once more with a1: sin(a1 + v) = s1 - s1·dv + sv - d1·sv and
  // 1 - cos(a1 + v) = d1 + dv - d1·dv + s1·sv, from s1 = sin a1, d1 = 1 - cos a1,
  // sv = sin v, dv = 1 - cos v.
  // T = a1 + v < π/2, so every sine and 1 - cosine lies in [0, 1); a sum
  // that leaves that range (an error beyond its bound) gives no answer.
  mp_limb_t sv[fixed::kMaxLimbs], dv[fixed::kMaxLimbs], st[fixed::kMaxLimbs], dt[fixed::kMaxLimbs];
  const int cut = kTableLimbs - n;
  if (!sin_cos_step(sv, dv, tb.sin_fine[j2].data() + cut, tb.one_minus_cos_fine[j2].data() + cut, s, c, n) ||
      !sin_cos_step(st, dt, tb.sin_coarse[j1].data() + cut, tb.one_minus_cos_coarse[j1].data() + cut, sv, dv, n))
    return std::nullopt;
  // sin(m + quarters·π/2) = ±sin T or ±cos T. Every product above drops less
  // than one unit of 2^-(w+8) and the series and tables are within
  // 2^-(w+2): the fraction is within 2^-w before its rounding to w bits.
  const unsigned turn = unsigned((r->k + long(quarters)) & 3);
  PointValue out{InlineFloat(w), {}};
  if (turn % 2 == 0)
    fixed::to_float(out.value.get(), st, n);
  else
    fixed::to_float_one_minus(out.value.get(), dt, n);
  if (turn >= 2) mpfr_neg(out.value.get(), out.value.get(), MPFR_RNDN);
  if (!mpfr_regular_p(out.value.get()) || mpfr_get_exp(out.value.get()) <= -24) return std::nullopt;
  out.err = MagBound{uint64_t(1) << 63, 1 - int64_t(w) + 2};  // 2^-(w-2) = 4 units
  return out;
}

}  // namespace quorvane
