/*
 * Moves square factors and the denominator out of the square root left in a reduced integrand
 * h(t). The radicands are collected first, and a single one is then normalised through an exact
 * squarefree decomposition and put back into h by substitution. The new root equals the old one up
 * to sign, so the result also carries their ratio and an expression whose sign it follows.
 */
#include "integrate/algebraic/substitution/generator_subst_sqrt.hpp"

#include <absl/container/flat_hash_map.h>

#include <optional>

#include "kernel/dag_walk.hpp"
#include "integrate/rational/hermite.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "poly/qpoly.hpp"
#include "poly/qpoly_convert.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// Radicands of larger degree (after clearing the denominator) are left
// alone: their squarefree decomposition is not worth its cost here.
constexpr int64_t kMaxRadicandDegree = 128;

// The numerator n of a Rational exponent n/2 that fits 32 bits.
std::optional<int32_t> half_integer_numerator(ExprId exp, const ExprPool& pool) {
  const auto* r = std::get_if<node::Rational>(&pool.node(exp));
  if (!r || r->value.inner.get_den() != 2 || !r->value.inner.get_num().fits_sint_p()) return std::nullopt;
  return int32_t(r->value.inner.get_num().get_si());
}

bool is_sqrt_call(const ExprData& d, ExprId id, const ExprPool& pool) {
  return pool.head(id) == Head::sqrt && std::get<node::Func>(d).args.size() == 1;
}

}  // namespace

std::vector<ExprId> collect_sqrt_radicands(ExprId e, ExprId t, const ExprPool& pool) {
  std::vector<ExprId> out;
  absl::flat_hash_map<ExprId, bool> free_memo;
  const auto note = [&](ExprId r) {
    if (!is_free_of_rec(r, t, pool, free_memo) && std::ranges::find(out, r) == out.end()) out.push_back(r);
  };
  walk_dag(e, pool, [&](ExprId id, const ExprData& d, auto enter) {
    if (const auto* p = std::get_if<node::Pow>(&d)) {
      if (half_integer_numerator(p->exp, pool)) note(p->base);
      // The base is entered even when it was noted, so √(1 + √t) yields two radicands.
      enter(p->base);
    } else if (const auto* c = std::get_if<node::Func>(&d)) {
      if (is_sqrt_call(d, id, pool)) note(c->args[0]);
      for (ExprId a : c->args) enter(a);
    } else if (const auto* a = std::get_if<node::Add>(&d)) {
      for (ExprId c : a->children) enter(c);
    } else if (const auto* m = std::get_if<node::Mul>(&d)) {
      for (ExprId c : m->children) enter(c);
    }
    return false;
  });
  return out;
}

ExprId substitute_sqrt(ExprId e, ExprId R, ExprId S, ExprPool& pool) {
  // One simultaneous substitution: √R itself and every power of R with a
  // half-integer exponent that occurs.
  SubsMap map{{pool.func("sqrt", {R}), S}};
  walk_dag(e, pool, [&](ExprId id, const ExprData& d, auto enter) {
    if (const auto* p = std::get_if<node::Pow>(&d); p && p->base == R) {
      if (auto n = half_integer_numerator(p->exp, pool)) {
        // R^(3/2) becomes S^3 and R^(−1/2) becomes S^−1; integer powers of R contain no root and
        // stay.
        const ExprId k = pool.integer_i32(*n);
        map.emplace(id, pool.pow(S, k));
        return false;
      }
    }
    for_each_child(d, Children::Operands, enter);
    return false;
  });
  return subs(e, map, pool);
}

// For R = t³/(t + 1), P = t³·(t + 1). The factor t has multiplicity 3 and goes once into A and
// once into B, t + 1 goes into B, and √R becomes t·√(t·(t + 1))/(t + 1) up to sign.
NormalisedRadical normalise_reduced_radical(ExprId h, ExprId R, ExprId t, ExprPool& pool) {
  const NormalisedRadical not_applicable{};
  auto pair = expr_to_qpoly_pair(R, t, pool);
  if (!pair) return not_applicable;
  QPoly N = qpoly_trimmed(std::move(pair->first)), D = qpoly_trimmed(std::move(pair->second));
  if (N.empty() || D.empty()) return not_applicable;
  // A common factor would appear squared in N·D and be pulled out as a square part that R does not
  // have.
  if (const QPoly G = qpoly_gcd(N, D); qpoly_degree(G) >= 1) {
    N = qpoly_quo(N, G);
    D = qpoly_quo(D, G);
  }
  // √(N/D) = √(N·D)/D up to sign.
  if (qpoly_degree(N) + qpoly_degree(D) > kMaxRadicandDegree) return not_applicable;
  const QPoly P = qpoly_mul(N, D);
  auto parts = squarefree_decomposition(qpoly_monic(P));
  if (!parts) return not_applicable;
  QPoly A = poly_one(), B = poly_one();
  for (const SquarefreeFactor& s : *parts) {
    for (uint64_t i = 0; i < s.multiplicity / 2; ++i) A = qpoly_mul(A, s.factor);
    if (s.multiplicity % 2 == 1) B = qpoly_mul(B, s.factor);
  }
  // The decomposition is of monic P: its leading coefficient goes into B.
  B = qpoly_scale(B, P.back() / qpoly_mul(qpoly_mul(A, A), B).back());
  // Exact check that the split gives back P, leading coefficient included: P = 4t²·(t + 1) has A =
  // t and B = 4t + 4, so the 4 stays under the root.
  if (qpoly_mul(qpoly_mul(A, A), B) != P) return not_applicable;
  // A denominator other than 1 is still moved out of the root when no square factor was found.
  if (A == poly_one() && D == poly_one()) return {RadicalVerdict::Unchanged};
  const ExprId Ae = qpoly_to_expr(A, t, pool), Be = qpoly_to_expr(B, t, pool), De = qpoly_to_expr(D, t, pool);
  const ExprId minus_one = pool.integer_i32(-1);
  const ExprId root_b = pool.func("sqrt", {Be});
  const ExprId S = pool.mul({Ae, root_b, pool.pow(De, minus_one)});
  NormalisedRadical out{RadicalVerdict::Rewritten};
  out.reduced = simplify(substitute_sqrt(h, R, S, pool), pool).value;
  const ExprId root_r = pool.func("sqrt", {R});
  out.sign_ratio = simplify(pool.mul({S, pool.pow(root_r, minus_one)}), pool).value;
  // S/√R has the sign of A/D, which is also that of A·D. For R = t²·(t + 2) at t = −1, √R = 1 but
  // S = t·√(t + 2) = −1, and A·D = t is negative too.
  out.sign_base = simplify(pool.mul({Ae, De}), pool).value;
  return out;
}

}  // namespace quorvane
