/*
 * Integrates a fraction over K and hands the result out only after differentiating it back.
 * integrate_in_k reduces the fraction, divides off the polynomial part, takes the rational part
 * from Hermite reduction and reads the logarithms off the residues at simple poles.
 * k_rational_integrate checks the limits first, then sorts the outcome into an answer, no result
 * or a failure. A step that cannot be done in K gives no result, while a budget stop is a failure.
 */
#include "integrate/field/fraction_walk.hpp"
#include "integrate/rational/k_rational.hpp"
#include "integrate/rational/k_try.hpp"

namespace quorvane {

namespace {

using Answer = std::optional<KRationalIntegral>;

KResult<Answer> declined() { return Answer{}; }

// The integral proper; a KStop is sorted into "no result" or a budget stop by the caller.
KResult<Answer> integrate_in_k(const NumberField& k, const AlgebraicGenerator& gen, const KPoly& num,
                               const KPoly& den) {
  const KPoly a = kpoly_trim(num), d = kpoly_trim(den);
  if (kpoly_degree(d) < 1) return declined();
  // gcd(0, d) is taken as d, so a zero numerator reduces to 0/1 and is declined below for its
  // constant denominator.
  K_TRY(g, k.poly_gcd(a.empty() ? d : a, d));
  K_TRY(a1, k.poly_exact_div(a, *g));
  K_TRY(d1, k.poly_exact_div(d, *g));
  K_TRY(m, k.poly_monic(*d1));
  // poly_monic divided the denominator by its leading coefficient, so the numerator needs the same
  // factor to keep the value.
  auto lambda = k.inv(d1->back());
  if (!lambda) return declined();
  const KPoly a2 = k.poly_scale(*a1, *lambda);
  if (kpoly_degree(*m) < 1) return declined();
  K_TRY(qr, k.poly_divrem(a2, *m));
  if (qr->second.empty()) return declined();
  K_TRY(h, k_hermite_reduce(k, qr->second, *m));
  KRationalIntegral out;
  if (!h->numerator.empty() && kpoly_degree(h->denominator) > 0) {
    K_TRY(g2, k.poly_gcd(h->numerator, h->denominator));
    K_TRY(la, k.poly_exact_div(h->numerator, *g2));
    K_TRY(lb, k.poly_exact_div(h->denominator, *g2));
    K_TRY(dm, k.poly_monic(*lb));
    if (kpoly_degree(*dm) >= 1) {
      const KPoly ddm = k.poly_derivative(*dm);
      K_TRY(roots, kpoly_roots_in_field(k, *dm, gen));
      // All poles must lie in K, otherwise the whole integral is declined rather than answered in
      // part: over Q(√2), x² − 2 splits but x² − 3 does not.
      if (!*roots || int64_t((*roots)->size()) != kpoly_degree(*dm)) return declined();
      for (const KElem& p : **roots) {
        // At a simple root p the residue is la(p)/dm'(p). For 1/(x² − 2) with t = √2, the root t
        // gives 1/(2t) = t/4.
        auto beta = k.inv(k.poly_eval(ddm, p));
        if (!beta) return declined();
        KElem c = k.mul(k.poly_eval(*la, p), *beta);
        if (!qpoly_is_zero(c)) out.logs.push_back({std::move(c), p});
      }
    }
  }
  const KPoly poly_part = k.poly_integrate(qr->first);
  if (h->terms.empty()) {
    out.numerator = poly_part;
    out.denominator = KPoly{k.from_int(1)};
    return Answer{std::move(out)};
  }
  // The common denominator is the plain product of the term denominators, not their least common
  // multiple. A factor V of multiplicity 3 can leave terms over V² and V, giving l = V³, so the
  // fraction need not be in lowest terms.
  KPoly l{k.from_int(1)};
  for (const auto& t : h->terms) l = k.poly_mul(l, t.denominator);
  KPoly numer = k.poly_mul(poly_part, l);
  for (const auto& t : h->terms) {
    K_TRY(w, k.poly_exact_div(l, t.denominator));
    numer = k.poly_add(numer, k.poly_mul(t.numerator, *w));
  }
  out.numerator = kpoly_trim(std::move(numer));
  out.denominator = std::move(l);
  return Answer{std::move(out)};
}

// (n/d)' + Σ c/(x − p) = num/den, cross-multiplied over K.
KResult<bool> k_derivative_matches(const NumberField& k, const KRationalIntegral& f, const KPoly& num,
                                   const KPoly& den) {
  const KPoly& n = f.numerator;
  const KPoly& d = f.denominator;
  KPoly lhs_num = k.poly_sub(k.poly_mul(k.poly_derivative(n), d), k.poly_mul(n, k.poly_derivative(d)));
  KPoly lhs_den = k.poly_mul(d, d);
  for (const auto& [c, p] : f.logs) {
    const KPoly lin{k.neg(p), k.from_int(1)};
    // Adds c/(x − p) to the running fraction. The numerator must come first, since it uses lhs_den
    // before that is multiplied by lin.
    lhs_num = k.poly_add(k.poly_mul(lhs_num, lin), k.poly_scale(lhs_den, c));
    lhs_den = k.poly_mul(lhs_den, lin);
  }
  return kpoly_trim(k.poly_sub(k.poly_mul(lhs_num, den), k.poly_mul(num, lhs_den))).empty();
}

}  // namespace

std::expected<std::optional<KRationalIntegral>, RatIntFailure> k_rational_integrate(const NumberField& k,
                                                                                    const AlgebraicGenerator& gen,
                                                                                    const KPoly& num,
                                                                                    const KPoly& den) try {
  if (qpoly_degree(k.m) < 1 || qpoly_degree(k.m) > kMaxFieldDegree) return std::nullopt;
  if (gen.kind == 0 && gen.radicand == 0) return std::nullopt;  // Q[t]/(t²) is no field
  if (kpoly_degree(den) < 0) return std::unexpected(RatIntFailure{fraction_zero_denominator()});
  if (kpoly_degree(den) > kMaxRationalDegree || kpoly_degree(num) > int64_t(kMaxFractionDegree))
    return std::unexpected(RatIntFailure{fraction_too_large("an integrand of degree beyond the limit of " +
                                                            std::to_string(kMaxRationalDegree))});
  auto r = integrate_in_k(k, gen, num, den);
  if (!r) {
    if (r.error().budget) return std::unexpected(RatIntFailure{*r.error().budget});
    return std::nullopt;
  }
  if (!*r) return std::nullopt;
  // Compared against the caller's own num and den, so the cancelling and scaling in integrate_in_k
  // are checked too.
  auto ok = k_derivative_matches(k, **r, num, den);
  // Tested before the mismatch below, so that a check cut short by the budget is not taken for a
  // wrong antiderivative.
  if (!ok && ok.error().budget) return std::unexpected(RatIntFailure{*ok.error().budget});
  if (!ok || !*ok) fatal("rational integration over a number field: the antiderivative does not differentiate back");
  return std::move(*r);
} catch (const BudgetExhausted& stop) {
  // As in integrate_rational_function: the stop is reported as a value.
  if (stop.signal_pending) throw;
  return std::unexpected(RatIntFailure{stop.error});
}

}  // namespace quorvane
