/*
 * Integrates one exponential term built on a single nested root y = √(a + √b). A walk over the
 * factor collects the nested radicals and requires them all to be the same pair (a, b), which
 * defines a quartic field generated by y. The factor is then rewritten in that field, with √b
 * expressed through y, and handed to solve_exp_term_in_field together with the basis 1, y, √b,
 * y·√b. Any step that does not fit declines the term.
 */
#include "integrate/risch/radical/compositum_nested.hpp"

#include <absl/container/flat_hash_set.h>

#include "budget/budget.hpp"
#include "integrate/risch/fields/alg_convert.hpp"
#include "integrate/risch/rde/algebraic_irreducible.hpp"
#include "integrate/risch/radical/compositum_exp.hpp"
#include "poly/qpoly_convert.hpp"

namespace quorvane {

namespace {

// Both polynomials are trimmed when match_nested_radical returns them, so comparing coefficient
// lists compares the radicals.
struct NestedRadical {
  QPoly a, b;
  bool operator==(const NestedRadical&) const = default;
};

// The radicand of √s when s = √b.
std::optional<ExprId> square_root_radicand(ExprId s, const ExprPool& pool) {
  // Accepts the two spellings sqrt(b) and b^(1/2). Other half-integer powers such as b^(3/2) are
  // not the root itself and give none.
  if (const auto* f = std::get_if<node::Func>(&pool.node(s)))
    if (pool.head(s) == Head::sqrt && f->args.size() == 1) return f->args[0];
  if (const auto* p = std::get_if<node::Pow>(&pool.node(s))) {
    const auto* r = std::get_if<node::Rational>(&pool.node(p->exp));
    if (r && r->value.inner == mpq_class(1, 2)) return p->base;
  }
  return std::nullopt;
}

// r = a + √b: polynomial operands summed into a, exactly one square root of
// a polynomial b that is neither constant nor a square.
std::optional<NestedRadical> match_nested_radical(ExprId r, ExprId x, const ExprPool& pool) {
  // The radicand has to be a sum, so √(√x) is not matched. In √(x + 1 + √x) the polynomial
  // operands add up to a = x + 1, and b = x.
  const auto* sum = std::get_if<node::Add>(&pool.node(r));
  if (!sum) return std::nullopt;
  QPoly a;
  std::optional<QPoly> b;
  for (ExprId o : sum->children) {
    if (auto p = expr_to_qpoly(o, x, pool)) {
      a = qpoly_add(a, *p);
      continue;
    }
    const auto s = square_root_radicand(o, pool);
    // A second square root in the sum would need a larger field than the one built here.
    if (!s || b) return std::nullopt;
    b = expr_to_qpoly(*s, x, pool);
    if (!b) return std::nullopt;
  }
  if (!b) return std::nullopt;
  *b = qpoly_trimmed(std::move(*b));
  // With b constant or a square, √b would not add a new function of x.
  if (b->size() < 2 || qpoly_is_square(*b)) return std::nullopt;
  return NestedRadical{qpoly_trimmed(std::move(a)), std::move(*b)};
}

// The nested radicals under square roots anywhere in e (inside their own
// radicands too); a shared subterm is walked once.
void collect_nested_radicals(ExprId e, ExprId x, const ExprPool& pool, std::vector<NestedRadical>& out,
                             absl::flat_hash_set<ExprId>& seen) {
  // Marked before descending, so a subterm shared in the DAG yields its radical only once.
  if (!seen.insert(e).second) return;
  budget_poll();
  const ExprData& d = pool.node(e);
  std::optional<ExprId> radicand;
  if (const auto* s = std::get_if<node::Add>(&d)) {
    for (ExprId c : s->children) collect_nested_radicals(c, x, pool, out, seen);
  } else if (const auto* m = std::get_if<node::Mul>(&d)) {
    for (ExprId c : m->children) collect_nested_radicals(c, x, pool, out, seen);
  } else if (const auto* p = std::get_if<node::Pow>(&d)) {
    const auto* r = std::get_if<node::Rational>(&pool.node(p->exp));
    // Any odd numerator over 2 counts, so (x + √x)^(3/2) is found as well as the plain root. For
    // other powers only the base is entered, never the exponent.
    if (r && r->value.inner.get_den() == 2) radicand = p->base;
    else collect_nested_radicals(p->base, x, pool, out, seen);
  } else if (const auto* f = std::get_if<node::Func>(&d)) {
    if (pool.head(e) == Head::sqrt && f->args.size() == 1) radicand = f->args[0];
  }
  if (!radicand) return;
  if (auto n = match_nested_radical(*radicand, x, pool)) out.push_back(std::move(*n));
  // Roots inside the radicand are searched even after a match. In √(x + √(x + √x)) the outer root
  // does not match, but the inner one is still found here.
  collect_nested_radicals(*radicand, x, pool, out, seen);
}

}  // namespace

std::optional<std::expected<ExprId, IntegrationError>> integrate_exp_nested_radical(const ExpRadicalTerm& t,
                                                                                    ExprPool& pool,
                                                                                    std::vector<RewriteStep>& steps) {
  // The collector below recurses without a limit of its own, so the nesting depth is checked
  // first.
  if (!check_depth(pool, t.rest)) return std::nullopt;
  std::vector<NestedRadical> all;
  absl::flat_hash_set<ExprId> seen;
  collect_nested_radicals(t.rest, t.x, pool, all, seen);
  if (all.empty()) return std::nullopt;
  for (const NestedRadical& r : all)
    if (!(r == all.front())) return std::nullopt;
  const QPoly& a = all.front().a;
  const QPoly& b = all.front().b;
  if (!qpoly_product_fits(a, a)) return std::nullopt;
  // The product (a + √b)(a - √b), which is the constant coefficient of the defining polynomial.
  // For a = b = x the quartic is y⁴ - 2x·y² + x² - x.
  const QPoly norm = qpoly_sub(qpoly_mul(a, a), b);
  const auto K = AlgField::make({norm, QPoly{}, qpoly_scale(a, mpq_class(-2)), QPoly{}, QPoly{mpq_class(1)}});
  if (!K) return std::nullopt;
  const AlgElem y = AlgField::generator();
  // Since y² = a + √b, the inner root is y² - a and needs no generator of its own.
  const AlgElem root_b = K->add(K->mul(y, y), K->from_ratfn(RatFn::from_poly(qpoly_scale(a, mpq_class(-1)))));
  // Maps the radicand of a square root to the root's element: a + √b to y, and b to y² - a. Any
  // other radicand has no image, which makes the conversion fail and declines the term.
  const auto image = [&](ExprId base) -> std::optional<AlgElem> {
    if (auto n = match_nested_radical(base, t.x, pool); n && *n == all.front()) return y;
    if (auto p = expr_to_qpoly(base, t.x, pool); p && qpoly_trimmed(std::move(*p)) == b) return root_b;
    return std::nullopt;
  };
  const auto E = square_root_element_from_expr(t.rest, image, *K, t.x, pool);
  if (!E) return std::nullopt;
  const ExprId a_expr = qpoly_to_expr(a, t.x, pool);
  const ExprId b_expr = qpoly_to_expr(b, t.x, pool);
  const ExprId sqrt_b = pool.func("sqrt", {b_expr});
  const ExprId radicand = pool.add({a_expr, sqrt_b});
  const ExprId root = pool.func("sqrt", {radicand});
  // y² = a + √b, y³ = a·y + √b·y.
  const RatFn A = RatFn::from_poly(a);
  // Writes v in the basis 1, y, √b, y·√b, the order that RootBasis{root, sqrt_b} expects. The
  // element y² - a has coefficients -a, 0, 1 and comes out as (-a + a, 0, 1, 0), that is √b.
  const auto coordinates = [&](const AlgElem& v) {
    const auto at = [&](size_t j) { return j < v.size() ? v[j] : RatFn{}; };
    return std::array<RatFn, 4>{RatFn::add(at(0), RatFn::mul(A, at(2))), RatFn::add(at(1), RatFn::mul(A, at(3))),
                                at(2), at(3)};
  };
  // A square b was already refused by match_nested_radical, so here the norm decides. For a = x, b
  // = x² - 1 the norm is 1, a square, and a failed search then counts as undecided rather than as
  // a proof.
  const bool may_split = qpoly_is_square(b) || qpoly_is_square(norm);
  return solve_exp_term_in_field(t, *K, *E, may_split, RootBasis{root, sqrt_b, coordinates}, "ℚ(x)(√(a+√b))",
                                 "risch_exp_nested_radical_poly", pool, steps);
}

}  // namespace quorvane
