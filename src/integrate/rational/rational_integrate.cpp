/*
 * Integrates a rational function over Q, from expression to expression.
 * integrate_rational_function turns the integrand into a pair of polynomials,
 * rational_antiderivative does the mathematics on them, and the result is converted back into the
 * pool. The middle step splits off the polynomial part, applies Hermite reduction, and tries
 * logarithms with rational residues before working factor by factor. The budget is polled between
 * the costly steps, and every answer must differentiate back to the reduced integrand.
 */
#include "integrate/rational/rational_integrate.hpp"

#include "integrate/field/fpoly.hpp"
#include "integrate/field/fraction_walk.hpp"
#include "integrate/rational/hermite.hpp"
#include "integrate/rational/log_part.hpp"

namespace quorvane {

namespace {

// The polynomial arithmetic over Q that FractionWalk is instantiated with to build numerator and
// denominator.
struct QOps {
  using Poly = QPoly;
  QPoly one() const { return {mpq_class(1)}; }
  QPoly var() const { return {mpq_class(0), mpq_class(1)}; }
  QPoly constant(const mpq_class& c) const { return qpoly_trimmed({c}); }
  std::optional<QPoly> lookup(ExprId) const { return std::nullopt; }
  QPoly add(const QPoly& a, const QPoly& b) const { return qpoly_add(a, b); }
  QPoly mul(const QPoly& a, const QPoly& b) const { return qpoly_mul(a, b); }
  QPoly pow(const QPoly& p, uint64_t e) const { return qpoly_pow(p, uint32_t(e)); }
  int64_t degree(const QPoly& p) const { return qpoly_degree(p); }
  uint64_t term_count(const QPoly& p) const { return p.size(); }
  // Bits of the largest coefficient, numerator and denominator counted together: 3/4 counts 2 + 3
  // = 5. The empty polynomial gives 0.
  uint64_t max_bits(const QPoly& p) const {
    uint64_t top = 0;
    for (const auto& r : p)
      top = std::max<uint64_t>(top, mpz_sizeinbase(r.get_num_mpz_t(), 2) + mpz_sizeinbase(r.get_den_mpz_t(), 2));
    return top;
  }
};

std::unexpected<RatIntFailure> budget_stop(BudgetError e) { return std::unexpected(RatIntFailure{std::move(e)}); }

// Returns the error once the budget has run out, and nothing while work may go on.
std::optional<BudgetError> poll() {
  if (auto ok = budget_tick(); !ok) return ok.error();
  return std::nullopt;
}

}  // namespace

std::expected<std::optional<QAntiderivative>, RatIntFailure> rational_antiderivative(const QPoly& num, const QPoly& den,
                                                                                      RootSums root_sums) {
  if (auto stop = poll()) return budget_stop(*stop);
  QPoly A = qpoly_trimmed(num), D = qpoly_trimmed(den);
  if (D.empty()) return std::unexpected(RatIntFailure{fraction_zero_denominator()});
  if (qpoly_degree(D) > kMaxRationalDegree)
    return std::unexpected(RatIntFailure{fraction_too_large("a denominator of degree " +
                                                            std::to_string(qpoly_degree(D)) + " beyond the limit of " +
                                                            std::to_string(kMaxRationalDegree))});
  // D is known to be nonempty here, so its last coefficient exists and is nonzero. Scaling both
  // polynomials keeps the value of the fraction.
  const mpq_class lc_inv = 1 / D.back();
  A = qpoly_scale(A, lc_inv);
  D = qpoly_scale(D, lc_inv);
  if (auto stop = poll()) return budget_stop(*stop);
  const QPoly g = qpoly_gcd(A, D);
  // For a zero numerator the division is skipped; quotient and remainder are then zero and the
  // answer is the zero antiderivative, not "no result".
  if (!A.empty()) {
    A = qpoly_quo(A, g);
    D = qpoly_monic(qpoly_quo(D, g));
  }
  QAntiderivative f;
  auto [q, r] = qpoly_divrem(A, D);
  f.polynomial = fpoly_antiderivative_q(q);
  if (!r.empty()) {
    if (auto stop = poll()) return budget_stop(*stop);
    auto h = hermite_reduce(r, D);
    if (!h) return std::nullopt;
    f.rational = std::move(h->terms);
    // An empty numerator means Hermite reduction has integrated everything, as for 1/x², whose
    // integral −1/x has no logarithm.
    if (!h->numerator.empty()) {
      if (auto stop = poll()) return budget_stop(*stop);
      // The remainder can still share a factor with its denominator. The logarithmic routes
      // require coprime polynomials and a monic denominator, so both are restored here.
      const QPoly g2 = qpoly_gcd(h->numerator, h->denominator);
      const QPoly a2 = qpoly_quo(h->numerator, g2);
      const QPoly d2 = qpoly_monic(qpoly_quo(h->denominator, g2));
      if (qpoly_degree(d2) > 0) {
        if (auto stop = poll()) return budget_stop(*stop);
        const std::optional<QPoly> residues = residue_polynomial(a2, d2);
        if (auto logs = log_part_over_q(a2, d2, residues)) {
          f.logs = std::move(*logs);
        } else {
          if (auto stop = poll()) return budget_stop(*stop);
          // log_part_over_q gives all the logarithms or none, so f.logs is still empty when this
          // route appends to f, and no logarithm is counted twice.
          auto ok = log_part_per_factor(a2, d2, residues, f, root_sums);
          if (!ok) return std::unexpected(std::move(ok.error()));
          if (!*ok) return std::nullopt;
        }
      }
    }
  }
  auto checked = derivative_matches(f, A, D);
  if (!checked) return budget_stop(checked.error());
  // A mismatch is an internal error and not a missing result, so it must not be turned into an
  // empty optional.
  if (!*checked) fatal("rational integration: the antiderivative does not differentiate back to the integrand");
  return f;
}

std::expected<std::optional<std::pair<QPoly, QPoly>>, errors::CodedError> expr_to_q_fraction(ExprId e, ExprId x,
                                                                                            const ExprPool& pool) {
  return FractionWalk<QOps>(QOps{}, x, pool).run(e);
}

// An empty optional means no answer was found in this form, so callers must keep it apart from the
// failure, which reports a budget stop or a coded refusal.
std::expected<std::optional<ExprId>, RatIntFailure> integrate_rational_function(ExprId integrand, ExprId x,
                                                                                  ExprPool& pool, RootSums root_sums) try {
  if (auto stop = poll()) return budget_stop(*stop);
  auto pair = expr_to_q_fraction(integrand, x, pool);
  if (!pair) return std::unexpected(RatIntFailure{std::move(pair.error())});
  if (!*pair) return std::nullopt;
  auto f = rational_antiderivative((*pair)->first, (*pair)->second, root_sums);
  if (!f) return std::unexpected(std::move(f.error()));
  if (!*f) return std::nullopt;
  return antiderivative_to_expr(**f, x, pool);
} catch (const BudgetExhausted& stop) {
  // The polynomial layer unwinds when the budget runs out; this entry reports
  // it as a value. A pending interpreter signal keeps unwinding.
  if (stop.signal_pending) throw;
  return budget_stop(stop.error);
}

}  // namespace quorvane
