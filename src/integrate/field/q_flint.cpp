/*
 * Modular products, remainders, compositions and inverses of rational polynomials, computed in
 * FLINT's common-denominator form. Operands are converted on entry and converted back at the end,
 * so the Horner loops stay in one representation and reduce after each product to keep degrees
 * bounded by that of m. The inverse is priced from its operands' size and charged to the caller's
 * meter before the library call starts.
 */
#include "integrate/field/q_flint.hpp"

#include "base/internal_error.hpp"
#include <flint/fmpz_vec.h>

#include <cstdlib>
#include <memory>

#include "budget/stoppable_call.hpp"
#include "flint/poly_cost.hpp"
#include "poly/fmpq_poly.hpp"

namespace quorvane {

namespace {

void require_nonzero(const QPoly& m) {
  if (qpoly_degree(m) < 0) fatal("division by zero");
}

// The bits FLINT works with: the widest numerator over the common denominator, and that denominator.
int64_t width(FmpqPoly& p) {
  const fmpq_poly_struct* s = p.get();
  // FLINT returns the maximum bit count negated when a coefficient is negative, hence the absolute
  // value. For 1/2 + 3t the numerators over 2 are 1 and 6, giving 3 + 2 = 5.
  return std::abs(_fmpz_vec_max_bits(s->coeffs, s->length)) + int64_t(fmpz_bits(s->den));
}

}  // namespace

QPoly q_mulmod(const QPoly& a, const QPoly& b, const QPoly& m) {
  require_nonzero(m);
  // Checked on the lengths before anything is converted or multiplied, so an oversized product
  // ends in the internal error without being formed.
  if (uint64_t(a.size()) + b.size() > kMaxDenseLength) fatal("QPoly product beyond the dense size limit");
  FmpqPoly fa(a), fb(b), fm(m), prod, rem;
  fmpq_poly_mul(prod.get(), fa.get(), fb.get());
  fmpq_poly_rem(rem.get(), prod.get(), fm.get());
  return rem.to_qpoly();
}

QPoly q_rem(const QPoly& a, const QPoly& m) {
  require_nonzero(m);
  FmpqPoly fa(a), fm(m), rem;
  fmpq_poly_rem(rem.get(), fa.get(), fm.get());
  return rem.to_qpoly();
}

QPoly q_compose_mod(const QPoly& f, const QPoly& g, const QPoly& m) {
  require_nonzero(m);
  FmpqPoly fg(g), fm(m), acc, tmp;
  fmpq_poly_rem(fg.get(), fg.get(), fm.get());
  // Runs from the top coefficient down: for f = {1, 2, 3} acc becomes 3, then 3g + 2, then (3g +
  // 2)g + 1, reduced after each product. An empty f gives zero.
  for (size_t i = f.size(); i-- > 0;) {
    fmpq_poly_mul(tmp.get(), acc.get(), fg.get());
    fmpq_poly_rem(acc.get(), tmp.get(), fm.get());
    FmpqPoly c(QPoly{f[i]});
    fmpq_poly_add(acc.get(), acc.get(), c.get());
  }
  return acc.to_qpoly();
}

QPoly q_homogeneous_mod(const std::vector<mpq_class>& c, size_t top, const QPoly& a, const QPoly& b,
                        const QPoly& m) {
  require_nonzero(m);
  if (c.size() > top + 1) fatal("q_homogeneous_mod: more coefficients than the degree allows");
  FmpqPoly fa(a), fb(b), fm(m), acc, power, tmp, term;
  fmpq_poly_rem(fa.get(), fa.get(), fm.get());
  fmpq_poly_rem(fb.get(), fb.get(), fm.get());
  fmpq_poly_one(power.get());
  fmpq_t ck;
  fmpq_init(ck);
  // At coefficient k, power holds b^(c.size() − 1 − k), so each term enters with its matching
  // power of b while acc gains one factor a per step. With two coefficients the loop ends at c_1·a
  // + c_0·b.
  for (size_t k = c.size(); k-- > 0;) {
    budget_step_or_throw();
    fmpq_poly_mul(tmp.get(), acc.get(), fa.get());
    fmpq_poly_rem(acc.get(), tmp.get(), fm.get());
    fmpq_set_mpq(ck, c[k].get_mpq_t());
    fmpq_poly_scalar_mul_fmpq(term.get(), power.get(), ck);
    fmpq_poly_add(acc.get(), acc.get(), term.get());
    fmpq_poly_mul(tmp.get(), power.get(), fb.get());
    fmpq_poly_rem(power.get(), tmp.get(), fm.get());
  }
  fmpq_clear(ck);
  // Degree c.size() − 1 ≤ top: the missing powers of b.
  for (size_t k = c.size(); k <= top; ++k) {
    budget_step_or_throw();
    fmpq_poly_mul(tmp.get(), acc.get(), fb.get());
    fmpq_poly_rem(acc.get(), tmp.get(), fm.get());
  }
  return qpoly_trimmed(acc.to_qpoly());
}

std::optional<QPoly> q_invmod(const QPoly& a, const QPoly& m, WorkMeter& meter) {
  require_nonzero(m);
  // Modulo a nonzero constant everything is zero, so even a = 0 gets the empty polynomial as its
  // inverse; this test must precede the one that refuses zero.
  if (qpoly_degree(m) == 0) return QPoly{};
  if (qpoly_degree(a) < 0) return std::nullopt;
  // A rational element is inverted as it stands: no library call to price.
  if (qpoly_degree(a) == 0) {
    const mpq_class lead = a[0];
    return QPoly{1 / lead};
  }
  // The operands are copied into shared ownership and captured by value, so they live as long as
  // the call that uses them, even if the caller has already unwound.
  auto fa = std::make_shared<FmpqPoly>(a), fm = std::make_shared<FmpqPoly>(m);
  const double price = inverse_mod_steps(fmpq_poly_length(fm->get()), std::max(width(*fa), width(*fm)));
  // Charging first means that a price past the meter's limit throws before the uninterruptible
  // work begins.
  meter.charge(price);
  return run_priced_call(price, [fa, fm]() -> std::optional<QPoly> {
    FmpqPoly g, s, t, rem;
    fmpq_poly_xgcd(g.get(), s.get(), t.get(), fa->get(), fm->get());
    // A common factor of positive degree rules out an inverse: t − 1 modulo t² − 1 gives none,
    // while 1 + t modulo t² − 2 gives t − 1.
    if (fmpq_poly_degree(g.get()) != 0) return std::nullopt;
    fmpq_poly_rem(rem.get(), s.get(), fm->get());  // g is made monic, so s·a ≡ 1
    return rem.to_qpoly();
  });
}

}  // namespace quorvane
