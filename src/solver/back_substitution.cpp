/*
 * Solves a polynomial system for the first m ring entries, one unknown per stage and branch; the
 * remaining entries are parameters. A branch holds the values assigned so far. Each stage looks
 * for a polynomial with a single unassigned unknown, takes its coefficients at the branch's values
 * and starts one child branch per root. A branch with no such polynomial is dropped if its values
 * contradict the system, otherwise the whole solve answers NotTriangular. Branches that survive
 * all m stages become the solution tuples.
 */
#include "solver/back_substitution.hpp"

#include "base/internal_error.hpp"
#include "budget/budget.hpp"
#include "solver/quadratic_value.hpp"
#include "solver/solve_hypotheses.hpp"

namespace quorvane::solver {

namespace {

using Branch = std::vector<std::optional<ExprId>>;

ExprId expr_neg(ExprId a, ExprPool& pool) {
  const ExprId minus_one = pool.integer_i32(-1);
  return pool.mul({minus_one, a});
}

// The divisor is not checked here; callers must pass a b that is non-zero or covered by a
// hypothesis.
ExprId expr_div(ExprId a, ExprId b, ExprPool& pool) {
  const ExprId minus_one = pool.integer_i32(-1);
  const ExprId inverse = pool.intern(node::Pow{b, minus_one});
  return pool.mul({a, inverse});
}

// Zero exactly: also a value of Q(√d), such as the discriminant at a double
// root of an earlier stage's irrational solution.
bool known_zero(ExprId e, const ExprPool& pool) {
  if (is_structurally_zero(e, pool)) return true;
  auto v = quadratic_value(e, pool);
  return v && v->is_zero();
}

// One polynomial read under one branch as a polynomial in the unknown at ring index slot.
struct Candidate {
  size_t slot = 0;
  uint32_t degree = 0;
  std::vector<ExprId> coefficients;  // c_0 … c_d
  bool needs_hypothesis = false;
};

// Whether the leading coefficient may serve as a divisor: proved non-zero
// (no hypothesis), symbolic (a hypothesis), or possibly zero (absent).
std::optional<bool> leading_usable(ExprId c, const ExprPool& pool) {
  if (auto q = exact_rational_value(c, pool)) {
    if (*q == 0) return std::nullopt;
    return false;
  }
  BallMemo memo;
  BallOutcome b = complex_ball_eval(memo, c, pool);
  if (auto* f = std::get_if<BallEvalFailure>(&b)) {
    if (*f == BallEvalFailure::Symbolic) return true;
    return std::nullopt;
  }
  // A ball that still contains zero proves nothing, so the polynomial is passed over instead of
  // being divided by this coefficient.
  if (!certainly_nonzero(std::get<ComplexBall>(b))) return std::nullopt;
  return false;
}

std::vector<ExprId> roots_of(const Candidate& c, ExprPool& pool) {
  size_t d = 0;
  for (size_t i = c.coefficients.size(); i-- > 0;)
    if (!known_zero(c.coefficients[i], pool)) {
      d = i;
      break;
    }
  if (d == 0) return {};
  if (d == 1) {
    const ExprId neg = expr_neg(c.coefficients[0], pool);
    return {expr_div(neg, c.coefficients[1], pool)};
  }
  // Just three coefficients are read from here on, so kSolvableDegree must not exceed 2 unless
  // further cases are added.
  const ExprId a = c.coefficients[2], b = c.coefficients[1], cc = c.coefficients[0];
  const ExprId two = pool.integer_i32(2);
  const ExprId b2 = pool.intern(node::Pow{b, two});
  const ExprId four = pool.integer_i32(4);
  const ExprId four_ac = pool.mul({four, a, cc});
  const ExprId minus_four_ac = expr_neg(four_ac, pool);
  // For x² - 5x + 6 this is 25 - 24 = 1, and the roots below are (5 + 1)/2 = 3 and (5 - 1)/2 = 2.
  const ExprId disc = pool.add({b2, minus_four_ac});
  const ExprId two_a = pool.mul({two, a});
  const ExprId neg_b = expr_neg(b, pool);
  // A double root is returned once, otherwise two branches would carry the same value: x² - 6x + 9
  // has 36 - 36 = 0 and gives 6/2 = 3.
  if (known_zero(disc, pool)) return {expr_div(neg_b, two_a, pool)};
  const ExprId s = pool.intern(node::Func{"sqrt", {disc}});
  const ExprId plus = pool.add({neg_b, s});
  const ExprId neg_s = expr_neg(s, pool);
  const ExprId minus = pool.add({neg_b, neg_s});
  const ExprId r1 = expr_div(plus, two_a, pool);
  const ExprId r2 = expr_div(minus, two_a, pool);
  return {r1, r2};
}

// A stuck branch without parameters: does some polynomial certainly not
// vanish at its assigned values?
bool refuted(const std::vector<ideal::GbPoly>& polys, const Branch& branch, const ExprPool& pool) {
  BallMemo memo;
  std::vector<std::optional<ComplexBall>> point;
  for (const auto& v : branch) {
    if (!v) {
      // An unassigned unknown, or below a value no ball encloses, leaves a gap so that positions
      // in point still match the ring.
      point.emplace_back();
      continue;
    }
    BallOutcome b = complex_ball_eval(memo, *v, pool);
    if (auto* z = std::get_if<ComplexBall>(&b)) point.emplace_back(*z);
    else point.emplace_back();
  }
  for (const ideal::GbPoly& p : polys) {
    auto v = complex_poly_eval_sparse(p, point);
    // One polynomial whose ball excludes zero is enough, because a solution must make all of them
    // vanish. A false result means only that no contradiction was shown.
    if (v && certainly_nonzero(*v)) return true;
  }
  return false;
}

}  // namespace

// Reads the value as a + b√d and answers only when b is 0, so 1/2 is returned and √2 is not.
std::optional<mpq_class> exact_rational_value(ExprId e, const ExprPool& pool) {
  auto v = quadratic_value(e, pool);
  if (!v || v->b != 0) return std::nullopt;
  return v->a;
}

// Looks at the shape of the expression alone; false means zero was not recognised, not that the
// value is non-zero.
bool is_structurally_zero(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  switch (kind_of(n)) {
    case NodeKind::Integer: return sgn(std::get<node::Integer>(n).value.inner) == 0;
    case NodeKind::Rational: return sgn(std::get<node::Rational>(n).value.inner) == 0;
    case NodeKind::Add:
      for (ExprId c : std::get<node::Add>(n).children)
        if (!is_structurally_zero(c, pool)) return false;
      return true;
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      const auto* k = std::get_if<node::Integer>(&pool.node(p.exp));
      // The exponent must be a positive integer, since a zero base with exponent 0 or below does
      // not give zero.
      return k && sgn(k->value.inner) > 0 && is_structurally_zero(p.base, pool);
    }
    case NodeKind::Func: {
      const auto& f = std::get<node::Func>(n);
      return f.name == "sqrt" && f.args.size() == 1 && is_structurally_zero(f.args[0], pool);
    }
    default: return false;
  }
}

std::expected<BackSubstResult, ideal::SolveError> solve_by_groebner(const std::vector<ideal::GbPoly>& polys,
                                                                    const std::vector<ExprId>& ring, size_t m,
                                                                    ExprPool& pool) {
  const size_t r = ring.size() - m;
  Branch start(ring.size());
  // Parameters start out assigned to their own symbols, so the search below never takes one for an
  // unknown.
  for (size_t i = m; i < ring.size(); ++i) start[i] = ring[i];
  std::vector<Branch> branches{start};
  // Every surviving branch gains exactly one value per stage, though branches may pick different
  // unknowns, so after m stages none is left open.
  for (size_t stage = 0; stage < m; ++stage) {
    std::vector<Branch> next;
    std::optional<uint64_t> degree_error;
    for (const Branch& branch : branches) {
      budget_poll();
      std::optional<Candidate> chosen;
      std::optional<uint64_t> over_limit;
      for (const ideal::GbPoly& p : polys) {
        budget_poll();
        std::optional<size_t> slot;
        bool single = true;
        uint64_t degree = 0;
        // With y assigned and x open, x²y - 3 yields slot x and degree 2; a term in another open
        // unknown clears single. Exponent vectors may be shorter than m.
        for (const auto& [e, c] : p.terms)
          for (size_t i = 0; i < m && i < e.size(); ++i)
            if (e[i] != 0 && !branch[i]) {
              if (slot && *slot != i) single = false;
              slot = i;
            }
        if (!slot || !single) continue;
        for (const auto& [e, c] : p.terms) degree = std::max<uint64_t>(degree, e[*slot]);
        if (degree > kSolvableDegree) {
          over_limit = over_limit ? std::min(*over_limit, degree) : degree;
          continue;
        }
        // The lowest degree wins and the first polynomial keeps a tie; testing this first avoids
        // building coefficients for a loser.
        if (chosen && chosen->degree <= degree) continue;
        Candidate cand{*slot, uint32_t(degree), {}, false};
        cand.coefficients = ideal::coefficients_in(p, *slot, 0, uint32_t(degree), ring, branch, pool);
        auto usable = leading_usable(cand.coefficients.back(), pool);
        if (!usable) continue;
        cand.needs_hypothesis = *usable;
        chosen = std::move(cand);
      }
      if (chosen) {
        // Recorded only for the polynomial actually used, not for candidates that were replaced by
        // a lower degree.
        if (chosen->needs_hypothesis) record_solve_hypothesis({chosen->coefficients.back(), false});
        for (ExprId root : roots_of(*chosen, pool)) {
          Branch child = branch;
          child[chosen->slot] = root;
          next.push_back(std::move(child));
        }
        continue;
      }
      // The degree error waits until the stage's other branches are read, so a stuck branch among
      // them can still answer NotTriangular first.
      if (over_limit) {
        degree_error = *over_limit;
        continue;
      }
      if (r > 0) return BackSubstResult{BackSubstResult::NotTriangular{}};
      if (refuted(polys, branch, pool)) continue;
      // Giving up on the whole solve keeps the answer from silently leaving out solutions this
      // branch may hold.
      return BackSubstResult{BackSubstResult::NotTriangular{}};
    }
    if (degree_error) {
      ideal::SolveError err;
      err.kind = ideal::SolveError::Kind::UnsupportedDegree;
      err.degree = *degree_error;
      return std::unexpected(err);
    }
    // Every branch ended without a child, by refutation or for want of roots, so there is no
    // solution.
    if (next.empty()) return BackSubstResult{BackSubstResult::Empty{}};
    branches = std::move(next);
  }
  // With m = 0 no stage runs and the single starting branch yields one empty tuple.
  std::vector<Tuple> tuples;
  for (const Branch& b : branches) {
    Tuple t;
    for (size_t i = 0; i < m; ++i) {
      if (!b[i]) throw InternalError("all solve vars assigned");
      t.push_back(*b[i]);
    }
    tuples.push_back(std::move(t));
  }
  return BackSubstResult{BackSubstResult::Solved{std::move(tuples)}};
}

}  // namespace quorvane::solver
