/*
 * Rewrites the parts of an expression that are rational in x and √P by exact polynomial arithmetic
 * on triples (a, b, d). sqrt_normal_form reads R as the polynomial P, builds one node S for its
 * root, lets Unify map the written roots to S, and then runs FieldWalk. That order matters because
 * FieldWalk recognises the root only by the id of S. FieldWalk tries to convert a whole node first
 * and descends into its operands only when that fails.
 */
#include "integrate/algebraic/parametrize/sqrt_normal_form.hpp"

#include <absl/container/flat_hash_map.h>

#include "base/depth_guard.hpp"
#include "budget/budget.hpp"
#include "kernel/head.hpp"
#include "kernel/structural.hpp"
#include "poly/qpoly_convert.hpp"

namespace quorvane {

namespace {

// Tested after each sum or product, so an oversized result ends the conversion before it feeds the
// next multiplication.
bool within_degree(const SqrtFieldElement& u) {
  return qpoly_degree(u.a) <= kSqrtFieldMaxDegree && qpoly_degree(u.b) <= kSqrtFieldMaxDegree &&
         qpoly_degree(u.d) <= kSqrtFieldMaxDegree;
}

// e as a polynomial in x, products and powers multiplied out; none for
// anything else (a quotient by a non-constant included).
std::optional<QPoly> as_polynomial(ExprId e, ExprId x, const ExprPool& pool) {
  auto nd = expr_to_qpoly_pair(e, x, pool);
  if (!nd) return std::nullopt;
  const QPoly den = qpoly_trimmed(std::move(nd->second));
  // Degree 0 leaves a single constant in den[0], which is folded into the coefficients: x² + 1
  // over 2 becomes ½x² + ½.
  if (qpoly_degree(den) != 0) return std::nullopt;
  return qpoly_scale(qpoly_trimmed(std::move(nd->first)), 1 / den[0]);
}

// Callers must pass an Add or a Mul: whatever is not an Add is read as a Mul, and std::get throws
// for other kinds.
const std::vector<ExprId>& operands(const ExprData& n) {
  return kind_of(n) == NodeKind::Add ? std::get<node::Add>(n).children : std::get<node::Mul>(n).children;
}

ExprId rebuild(const ExprData& n, std::vector<ExprId> children, ExprPool& pool) {
  return kind_of(n) == NodeKind::Add ? pool.add(std::move(children)) : pool.mul(std::move(children));
}

bool is_number(ExprId e, const ExprPool& pool) {
  const NodeKind k = pool.kind(e);
  return k == NodeKind::Integer || k == NodeKind::Rational;
}

// Bottom-up replacement of the roots of P by S. Nodes without such a root are rebuilt from their
// walked operands.
struct Unify {
  ExprPool& pool;
  const QPoly& P;
  ExprId x, S;
  absl::flat_hash_map<ExprId, ExprId> memo{};

  // Compares coefficients, not trees, so (1 − x)·(1 + x) matches P = 1 − x². P must be trimmed, as
  // the converted polynomial is.
  bool is_radicand(ExprId b) {
    auto q = as_polynomial(b, x, pool);
    return q && *q == P;
  }

  ExprId node_of(ExprId e) {
    if (e == S) return S;
    const ExprData& n = pool.node(e);
    switch (kind_of(n)) {
      case NodeKind::Add:
      case NodeKind::Mul: {
        std::vector<ExprId> c = operands(n);
        for (ExprId& v : c) v = walk(v);
        return rebuild(n, std::move(c), pool);
      }
      case NodeKind::Pow: {
        const auto [base, exp] = std::get<node::Pow>(n);
        if (pool.kind(exp) == NodeKind::Rational) {
          const mpq_class& k = std::get<node::Rational>(pool.node(exp)).value.inner;
          // Only the exponent ½ is matched. A power such as P^(3/2) keeps its exponent and has
          // just its base walked.
          if (k == mpq_class(1, 2) && is_radicand(base)) return S;
        }
        return pool.pow(walk(base), exp);
      }
      case NodeKind::Func: {
        const auto& f = std::get<node::Func>(n);
        // A square root of anything else is returned whole, without a walk of its argument, unlike
        // the other functions below.
        if (pool.head(e) == Head::sqrt && f.args.size() == 1) return is_radicand(f.args[0]) ? S : e;
        std::vector<ExprId> args = f.args;
        for (ExprId& v : args) v = walk(v);
        return pool.func(f.name, std::move(args));
      }
      default: return e;
    }
  }

  ExprId walk(ExprId e) {
    if (auto it = memo.find(e); it != memo.end()) return it->second;
    budget_poll();
    const ExprId r = node_of(e);
    // Inserted by a fresh lookup, because node_of has recursed into walk and may have rehashed the
    // map, which invalidates iterators.
    memo.emplace(e, r);
    return r;
  }
};

// Conversion and structural rewriting share one memo of conversions and one
// of the free-of tests, so nested parts are converted once.
struct FieldWalk {
  ExprPool& pool;
  ExprId S;
  const QPoly& P;
  ExprId x;
  // Failed conversions are stored too, as empty optionals, so a part that cannot be converted is
  // not tried again when rewrite descends to it.
  absl::flat_hash_map<ExprId, std::optional<SqrtFieldElement>> elements{};
  absl::flat_hash_map<ExprId, ExprId> rewritten{};
  // Two maps, since whether a node is free of S says nothing about whether it is free of x.
  absl::flat_hash_map<ExprId, bool> free_of_s{}, free_of_x{};

  std::optional<SqrtFieldElement> convert_node(ExprId e) {
    if (e == S) return SqrtFieldElement{{}, poly_one(), poly_one()};
    if (is_free_of_rec(e, S, pool, free_of_s)) {
      // A part with neither S nor x must be a plain Integer or Rational node; a symbolic constant
      // would not fit coefficients in Q.
      if (!is_number(e, pool) && is_free_of_rec(e, x, pool, free_of_x)) return std::nullopt;
      auto nd = expr_to_qpoly_pair(e, x, pool);
      // A denominator that trims to nothing is the zero polynomial, and sqrt_field_normalize would
      // hand it back as it is.
      if (!nd || qpoly_trimmed(nd->second).empty()) return std::nullopt;
      SqrtFieldElement u = sqrt_field_normalize(std::move(nd->first), {}, std::move(nd->second));
      if (!within_degree(u)) return std::nullopt;
      return u;
    }
    const ExprData& n = pool.node(e);
    switch (kind_of(n)) {
      case NodeKind::Add: {
        SqrtFieldElement acc{{}, {}, poly_one()};
        for (ExprId c : std::get<node::Add>(n).children) {
          auto v = convert(c);
          if (!v) return std::nullopt;
          // Cross-multiplied sum: adding S = (0, 1, 1) to 1/x = (1, 0, x) gives a = 1, b = x, d =
          // x, which is 1/x + S.
          acc = sqrt_field_normalize(qpoly_add(qpoly_mul(acc.a, v->d), qpoly_mul(v->a, acc.d)),
                                     qpoly_add(qpoly_mul(acc.b, v->d), qpoly_mul(v->b, acc.d)), qpoly_mul(acc.d, v->d));
          if (!within_degree(acc)) return std::nullopt;
        }
        return acc;
      }
      case NodeKind::Mul: {
        SqrtFieldElement acc = sqrt_field_one();
        for (ExprId c : std::get<node::Mul>(n).children) {
          auto v = convert(c);
          if (!v) return std::nullopt;
          acc = sqrt_field_mul(acc, *v, P);
          if (!within_degree(acc)) return std::nullopt;
        }
        return acc;
      }
      case NodeKind::Pow: {
        const auto [base, exp] = std::get<node::Pow>(n);
        auto k = expr_as_i64(exp, pool, 8);
        if (!k) return std::nullopt;
        auto b = convert(base);
        if (!b) return std::nullopt;
        return sqrt_field_pow(*b, *k, P);
      }
      // A function call that contains S has no field element, so the failure passes up to the
      // enclosing nodes and rewrite works inside the call instead.
      default: return std::nullopt;
    }
  }

  std::optional<SqrtFieldElement> convert(ExprId e) {
    if (auto it = elements.find(e); it != elements.end()) return it->second;
    budget_poll();
    auto u = convert_node(e);
    elements.emplace(e, u);
    return u;
  }

  ExprId as_expression(const SqrtFieldElement& u) {
    const ExprId minus_one = pool.integer_i32(-1);
    const ExprId inv_d = pool.pow(qpoly_to_expr(u.d, x, pool), minus_one);
    const ExprId A = qpoly_to_expr(u.a, x, pool);
    const ExprId first = pool.mul({A, inv_d});
    // An empty b is the zero polynomial, so no term in S is written. This relies on b being
    // trimmed, as sqrt_field_normalize leaves it.
    if (u.b.empty()) return first;
    const ExprId B = qpoly_to_expr(u.b, x, pool);
    const ExprId second = pool.mul({B, inv_d, S});
    return pool.add({first, second});
  }

  ExprId rewrite_node(ExprId e) {
    if (is_free_of_rec(e, S, pool, free_of_s)) return e;
    // Trying the whole node before its operands is what makes the converted parts maximal. In 1/(x
    // + S) + log(x + S) the sum fails because of the log, so the quotient and the argument of the
    // log are converted separately.
    if (auto u = convert(e)) return as_expression(*u);
    const ExprData& n = pool.node(e);
    switch (kind_of(n)) {
      case NodeKind::Add:
      case NodeKind::Mul: {
        std::vector<ExprId> c = operands(n);
        for (ExprId& v : c) v = rewrite(v);
        return rebuild(n, std::move(c), pool);
      }
      case NodeKind::Pow: {
        const auto& p = std::get<node::Pow>(n);
        // The exponent is carried over untouched; only the base is searched for convertible parts.
        return pool.pow(rewrite(p.base), p.exp);
      }
      case NodeKind::Func: {
        const auto& f = std::get<node::Func>(n);
        std::vector<ExprId> args = f.args;
        for (ExprId& v : args) v = rewrite(v);
        return pool.func(f.name, std::move(args));
      }
      default: return e;
    }
  }

  ExprId rewrite(ExprId e) {
    if (auto it = rewritten.find(e); it != rewritten.end()) return it->second;
    budget_poll();
    const ExprId r = rewrite_node(e);
    rewritten.emplace(e, r);
    return r;
  }
};

}  // namespace

ExprId sqrt_normal_form(ExprId F, ExprId R, ExprId x, ExprPool& pool) {
  auto P = as_polynomial(R, x, pool);
  if (!P || qpoly_degree(*P) < 1 || qpoly_degree(*P) > kSqrtFieldMaxDegree) return F;
  // Unify and FieldWalk recurse once per level of the expression, so one that is too deep is
  // returned unchanged rather than walked.
  if (!check_depth(pool.entry(F).depth)) return F;
  // Built from the expanded polynomial and not from R, so the root looks the same however R was
  // written.
  const ExprId S = pool.func("sqrt", {qpoly_to_expr(*P, x, pool)});
  const ExprId F1 = unify_sqrt_radicand(F, *P, x, S, pool);
  return rewrite_in_sqrt_field(F1, S, *P, x, pool);
}

ExprId unify_sqrt_radicand(ExprId e, const QPoly& P, ExprId x, ExprId S, ExprPool& pool) {
  if (!check_depth(pool.entry(e).depth)) return e;
  return Unify{pool, P, x, S}.walk(e);
}

ExprId rewrite_in_sqrt_field(ExprId e, ExprId S, const QPoly& P, ExprId x, ExprPool& pool) {
  if (!check_depth(pool.entry(e).depth)) return e;
  return FieldWalk{pool, S, P, x}.rewrite(e);
}

std::optional<SqrtFieldElement> to_sqrt_field_element(ExprId e, ExprId S, const QPoly& P, ExprId x, ExprPool& pool) {
  if (!check_depth(pool.entry(e).depth)) return std::nullopt;
  return FieldWalk{pool, S, P, x}.convert(e);
}

SqrtFieldElement sqrt_field_one() { return {poly_one(), {}, poly_one()}; }

// S² is replaced by P as the product is formed. With P = 1 − x², (1 + S)·(1 − S) gives a = 1 − (1
// − x²) = x² and b = −1 + 1 = 0.
SqrtFieldElement sqrt_field_mul(const SqrtFieldElement& u, const SqrtFieldElement& v, const QPoly& P) {
  QPoly a = qpoly_add(qpoly_mul(u.a, v.a), qpoly_mul(qpoly_mul(u.b, v.b), P));
  QPoly b = qpoly_add(qpoly_mul(u.a, v.b), qpoly_mul(u.b, v.a));
  return sqrt_field_normalize(std::move(a), std::move(b), qpoly_mul(u.d, v.d));
}

std::optional<SqrtFieldElement> sqrt_field_pow(const SqrtFieldElement& u, int64_t k, const QPoly& P) {
  // Checked first, which bounds the loop below and makes the later negation of k free of overflow.
  if (k > kSqrtFieldMaxExponent || k < -kSqrtFieldMaxExponent) return std::nullopt;
  SqrtFieldElement base = u;
  if (k < 0) {
    // 1/((a + b·S)/d) = d·(a − b·S)/(a² − b²·P).
    const QPoly norm = qpoly_sub(qpoly_mul(u.a, u.a), qpoly_mul(qpoly_mul(u.b, u.b), P));
    // The norm vanishes for u = 0, and also for nonzero u when P is a square: x + S with P = x²
    // gives x² − x² = 0.
    if (norm.empty()) return std::nullopt;
    base = sqrt_field_normalize(qpoly_mul(u.d, u.a), qpoly_scale(qpoly_mul(u.d, u.b), -1), norm);
    if (!within_degree(base)) return std::nullopt;
    k = -k;
  }
  SqrtFieldElement acc = sqrt_field_one();
  // Multiplies one factor at a time so that the degree is tested at each step; k = 0 skips the
  // loop and returns one.
  for (int64_t i = 0; i < k; ++i) {
    budget_poll();
    acc = sqrt_field_mul(acc, base, P);
    if (!within_degree(acc)) return std::nullopt;
  }
  return acc;
}

SqrtFieldElement sqrt_field_normalize(QPoly a, QPoly b, QPoly d) {
  a = qpoly_trimmed(std::move(a));
  b = qpoly_trimmed(std::move(b));
  d = qpoly_trimmed(std::move(d));
  // Returned without reduction, since d.back() below needs at least one coefficient. Callers have
  // to rule out a zero denominator themselves.
  if (d.empty()) return {std::move(a), std::move(b), std::move(d)};
  const QPoly g = qpoly_gcd(qpoly_gcd(a, b), d);
  if (qpoly_degree(g) >= 1) {
    a = qpoly_quo(a, g);
    b = qpoly_quo(b, g);
    d = qpoly_quo(d, g);
  }
  // Scaling all three parts keeps the value: (2x + 2S)/(2x) has no common factor of degree 1, and
  // the factor ½ turns it into (x + S)/x.
  if (d.back() != 1) {
    const mpq_class inv = 1 / d.back();
    a = qpoly_scale(a, inv);
    b = qpoly_scale(b, inv);
    d = qpoly_scale(d, inv);
  }
  return {std::move(a), std::move(b), std::move(d)};
}

}  // namespace quorvane
