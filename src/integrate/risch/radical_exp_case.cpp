#include "integrate/risch/radical_exp_case.hpp"

#include <numeric>
#include <string>

#include "budget/budget.hpp"
#include "integrate/rational/hermite.hpp"
#include "integrate/risch/alg_convert.hpp"
#include "integrate/risch/exp_term.hpp"
#include "integrate/risch/radical_collect.hpp"
#include "integrate/risch/rational_rde.hpp"
#include "integrate/risch/tower_utils.hpp"
#include "kernel/display.hpp"
#include "poly/qpoly_convert.hpp"

namespace quorvane {

namespace {

using Piece = std::expected<ExprId, IntegrationError>;

// How the answer writes y^i: as integer powers of the call when c̃ wrote y as
// sqrt(P) or cbrt(P) (cbrt is the real root), else as P^(i/n) on c̃'s own
// radicand node.
struct RootWriter {
  ExprId radicand;
  ExprId occurrence;
  bool call;
  uint64_t n;

  ExprId power(uint64_t i, ExprPool& pool) const {
    if (call) return i == 1 ? occurrence : pool.pow(occurrence, pool.integer_i32(int32_t(i)));
    return pool.pow(radicand, intern_rational_i64(pool, int64_t(i), int64_t(n)));
  }
};

ExprId radicand_of(ExprId occurrence, const ExprPool& pool) {
  if (const auto* w = std::get_if<node::Pow>(&pool.node(occurrence))) return w->base;
  return std::get<node::Func>(pool.node(occurrence)).args[0];
}

// None when c̃ writes y both as cbrt(P) and as a power of P: where P < 0
// those are different roots.
std::optional<RootWriter> root_writer(const std::vector<RadicalPair>& seen, const ExprPool& pool) {
  bool cube_call = false, power = false;
  for (const RadicalPair& r : seen) (pool.head(r.node) == Head::cbrt ? cube_call : power) = true;
  if (cube_call && power) return std::nullopt;
  const ExprId first = seen.front().node;
  const bool call = pool.kind(first) == NodeKind::Func;
  return RootWriter{radicand_of(first, pool), first, call, seen.front().n};
}

// Whether y^n − P is irreducible over every field of constants: P = c·Π d_i^i
// (squarefree d_i) is a p-th power up to a constant, which is a p-th power of
// an algebraic number, exactly when p divides every i with d_i non-constant.
// (x²)^(1/4) is not one function of Q(x)(y), y⁴ = x²: that polynomial
// splits, y² = ±x.
bool absolutely_irreducible(uint64_t n, const QPoly& P) {
  const auto parts = squarefree_decomposition(qpoly_monic(P));
  if (!parts) return false;
  uint64_t g = n;
  for (const SquarefreeFactor& d : *parts)
    if (qpoly_degree(d.factor) >= 1) g = std::gcd(g, d.multiplicity);
  return g == 1;
}

std::string context(const ExpRadicalTerm& t, const ExprPool& pool) {
  return "∫ " + plain_text(pool, t.c) + " · exp(η)^" + std::to_string(t.k) + " dx";
}

IntegrationError no_solution(const ExpRadicalTerm& t, const QPoly& p, uint64_t n, ExprPool& pool) {
  const std::string ps = plain_text(pool, qpoly_to_expr(p, t.x, pool));
  const std::string field = n == 2 ? "√(" + ps + ")" : ps + "^(1/" + std::to_string(n) + ")";
  return IntegrationError::non_elementary("the Risch DE over ℚ(x)(" + field + ") for " + context(t, pool) +
                                          " has no rational solution");
}

IntegrationError undecided(const ExpRadicalTerm& t, uint64_t n, uint64_t i, AlgRdeError reason, const ExprPool& pool) {
  if (n == 2) return undecided_rde_error(reason, context(t, pool));
  return undecided_rde_error(reason, "the y^" + std::to_string(i) + " component of " + context(t, pool));
}

}  // namespace

std::optional<Piece> integrate_exp_radical(const ExpRadicalTerm& t, ExprPool& pool, std::vector<RewriteStep>& steps) {
  std::vector<RadicalPair> seen;
  collect_radical_pairs(t.rest, t.x, pool, seen);
  if (seen.empty()) return std::nullopt;
  for (const RadicalPair& r : seen)
    if (!same_radical(r, seen.front())) return std::nullopt;
  const QPoly& P = seen.front().p;
  const uint64_t n = seen.front().n;
  if (n > kMaxExpRadicalIndex) return std::nullopt;
  if (!absolutely_irreducible(n, P)) return std::nullopt;
  const QPoly dP = qpoly_derivative(P);
  const auto writer = root_writer(seen, pool);
  if (!writer) return std::nullopt;
  const auto K = AlgField::radical(n, P);
  if (!K) return std::nullopt;
  const auto a = alg_element_from_expr(t.rest, int64_t(n), P, *K, t.x, pool);
  if (!a) return std::nullopt;

  const QPoly W = qpoly_scale(t.deta, mpq_class(t.k));
  if (!qpoly_product_fits(W, P)) return std::nullopt;
  const QPoly nWP = qpoly_scale(qpoly_mul(W, P), mpq_class(n));
  const QPoly nP = qpoly_scale(P, mpq_class(n));
  std::vector<ExprId> terms;
  for (uint64_t i = 0; i < n && i < a->size(); ++i) {
    const RatFn& ai = (*a)[i];
    if (ai.is_zero()) continue;
    budget_poll();
    const RdeOutcome r = i == 0 ? solve_rational_rde_poly(W, ai.num, ai.den)
                                : solve_rational_rde(qpoly_add(nWP, qpoly_scale(dP, mpq_class(i))), nP, ai.num, ai.den);
    if (const auto* u = std::get_if<RdeUndecided>(&r)) return std::unexpected(undecided(t, n, i, u->reason, pool));
    if (std::holds_alternative<RdeNoSolution>(r)) return std::unexpected(no_solution(t, P, n, pool));
    const auto& s = std::get<RdeSolved>(r);
    if (qpoly_trimmed(s.numerator).empty()) continue;
    const ExprId b = qfrac_to_expr(s.numerator, s.denominator, t.x, pool);
    if (i == 0) {
      terms.push_back(b);
    } else {
      const ExprId root = writer->power(i, pool);
      terms.push_back(pool.mul({b, root}));
    }
  }
  const ExprId Y = terms.empty() ? pool.integer_i32(0) : terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
  const ExprId piece = coeff_mul(t.kappa, coeff_mul(Y, t.theta_k, pool), pool);
  push_step(steps, RewriteStep{n == 2 ? "risch_exp_sqrt_poly" : "risch_exp_radical_poly", t.c, piece, {}});
  return piece;
}

}  // namespace quorvane
