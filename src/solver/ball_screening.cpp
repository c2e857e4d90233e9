/*
 * Evaluates constant expressions to complex balls and uses them to discard solution tuples that
 * miss an equation. verify_solutions turns a tuple's coordinates into balls through
 * complex_ball_eval, which recurses by way of eval_node and shares one memo across all candidates;
 * the resulting point goes to complex_poly_eval. Evidence runs one way: a residual ball away from
 * zero refutes a tuple, while one that holds zero proves nothing and leaves the tuple in.
 */
#include "solver/ball_screening.hpp"

#include <cmath>
#include <limits>

#include "budget/budget.hpp"

namespace quorvane::solver {

namespace {

// The imaginary part is zero itself and not a small ball around it, which lets complex_ball_sqrt
// recognise a real argument and take its real branches.
ComplexBall real_ball(ArbBall re) { return {std::move(re), ArbBall::small_int(kComplexBallPrec, 0)}; }

// A ball centred on 0 with a positive radius fails this test: its value may be non-zero.
bool is_exact_zero(const ArbBall& b) { return b.is_exact() && mpfr_zero_p(b.mid.get()); }
// Signs of a ball's ends; a NaN end decides nothing.
bool certainly_at_least_zero(const ArbBall& b) {
  // The number test must come first: mpfr_sgn returns 0 for a NaN, which would otherwise pass as
  // "at least zero".
  const Mpfr lo = b.lower_bound();
  return mpfr_number_p(lo.get()) && mpfr_sgn(lo.get()) >= 0;
}
bool certainly_at_most_zero(const ArbBall& b) {
  const Mpfr hi = b.upper_bound();
  return mpfr_number_p(hi.get()) && mpfr_sgn(hi.get()) <= 0;
}

// Computes one node; operands go back through complex_ball_eval, so a shared subterm is evaluated
// once. The first operand that fails ends the node, and its failure is passed up unchanged.
BallOutcome eval_node(BallMemo& memo, ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  switch (kind_of(n)) {
    case NodeKind::Integer:
      return real_ball(ArbBall::from_integer(std::get<node::Integer>(n).value.inner, kComplexBallPrec));
    case NodeKind::Rational: return ComplexBall::from_rational(std::get<node::Rational>(n).value.inner);
    case NodeKind::Float: {
      const double v = mpfr_get_d(std::get<node::Float>(n).value.inner.get(), MPFR_RNDN);
      if (!std::isfinite(v)) return BallEvalFailure::Numeric;
      return real_ball(ArbBall::exact(kComplexBallPrec, v));
    }
    case NodeKind::Add:
    case NodeKind::Mul: {
      const bool add = kind_of(n) == NodeKind::Add;
      const auto& kids = add ? std::get<node::Add>(n).children : std::get<node::Mul>(n).children;
      ComplexBall acc = add ? real_ball(ArbBall::small_int(kComplexBallPrec, 0)) : ComplexBall::one();
      for (ExprId c : kids) {
        BallOutcome v = complex_ball_eval(memo, c, pool);
        if (auto* f = std::get_if<BallEvalFailure>(&v)) return *f;
        acc = add ? ComplexBall::add(acc, std::get<ComplexBall>(v)) : ComplexBall::mul(acc, std::get<ComplexBall>(v));
      }
      return acc;
    }
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      const auto* k = std::get_if<node::Integer>(&pool.node(p.exp));
      // A fractional or symbolic exponent, or an integer past 64 bits, counts as Symbolic, so
      // verify_solutions keeps the tuple instead of judging it.
      if (!k || !k->value.fits_i64()) return BallEvalFailure::Symbolic;
      BallOutcome base = complex_ball_eval(memo, p.base, pool);
      if (auto* f = std::get_if<BallEvalFailure>(&base)) return *f;
      auto r = ComplexBall::powi(std::get<ComplexBall>(base), k->value.to_i64());
      if (!r) return BallEvalFailure::Numeric;
      return *r;
    }
    case NodeKind::Func: {
      const auto& f = std::get<node::Func>(n);
      // Other functions are Symbolic even at a numeric argument such as exp(1): no ball is
      // computed for them here.
      if (f.name != "sqrt" || f.args.size() != 1) return BallEvalFailure::Symbolic;
      BallOutcome arg = complex_ball_eval(memo, f.args[0], pool);
      if (auto* fail = std::get_if<BallEvalFailure>(&arg)) return *fail;
      auto r = complex_ball_sqrt(std::get<ComplexBall>(arg));
      if (!r) return BallEvalFailure::Numeric;
      return *r;
    }
    case NodeKind::Symbol: {
      // The imaginary unit and pi are numbers; every other symbol is a parameter.
      if (is_imaginary_unit(pool, e))
        return ComplexBall{ArbBall::small_int(kComplexBallPrec, 0), ArbBall::small_int(kComplexBallPrec, 1)};
      const auto& s = std::get<node::Symbol>(n);
      // The domain is checked along with the name, so a symbol called pi declared over another
      // domain remains a parameter.
      if (s.name == "pi" && s.domain == Domain::Positive) return real_ball(ArbBall::pi(kComplexBallPrec));
      return BallEvalFailure::Symbolic;
    }
    default: return BallEvalFailure::Symbolic;
  }
}

}  // namespace

bool certainly_nonzero(const ArbBall& b) {
  const Mpfr lo = b.lower_bound(), hi = b.upper_bound();
  return mpfr_number_p(lo.get()) && mpfr_number_p(hi.get()) && (mpfr_sgn(lo.get()) > 0 || mpfr_sgn(hi.get()) < 0);
}

// One part away from zero is enough, since a complex number vanishes only when both parts do.
bool certainly_nonzero(const ComplexBall& z) { return certainly_nonzero(z.re) || certainly_nonzero(z.im); }

BallOutcome complex_ball_eval(BallMemo& memo, ExprId e, const ExprPool& pool) {
  if (auto it = memo.find(e); it != memo.end()) return it->second;
  budget_poll();
  BallOutcome r = eval_node(memo, e, pool);
  // Stored only after the recursion, which may itself insert and rehash the table; no iterator or
  // reference into the memo may be held across eval_node. Failures are stored too, so a failing
  // subterm is not tried again.
  memo.insert_or_assign(e, r);
  return r;
}

std::optional<ComplexBall> complex_ball_sqrt(const ComplexBall& z) {
  const ArbBall zero = ArbBall::small_int(kComplexBallPrec, 0);
  // A real argument keeps an exact zero in one part of its root: √4 is 2 with imaginary part 0,
  // and √−4 negates to 4 and gives 0 + 2i. A real ball with 0 strictly inside matches neither
  // branch and falls through to the general formula.
  if (is_exact_zero(z.im)) {
    if (certainly_at_least_zero(z.re)) {
      auto r = z.re.sqrt();
      if (!r) return std::nullopt;
      return ComplexBall{std::move(*r), zero};
    }
    if (certainly_at_most_zero(z.re)) {
      auto r = ArbBall::neg(z.re).sqrt();
      if (!r) return std::nullopt;
      return ComplexBall{zero, std::move(*r)};
    }
  }
  const ArbBall half = ArbBall::from_rational(mpq_class(1, 2), kComplexBallPrec);
  // With r = |z|, the root is u ± iv where u = √((r + re)/2) and v = √((r − re)/2). For 3 + 4i, r
  // = 5, u = √4 = 2 and v = √1 = 1, giving 2 + i. None of the three radicands can be negative in
  // exact arithmetic, but their balls may reach below 0, hence the clamping before each real root.
  auto r = ArbBall::clamp_nonnegative(ArbBall::add(ArbBall::mul(z.re, z.re), ArbBall::mul(z.im, z.im))).sqrt();
  if (!r) return std::nullopt;
  auto u = ArbBall::clamp_nonnegative(ArbBall::mul(ArbBall::add(*r, z.re), half)).sqrt();
  auto v = ArbBall::clamp_nonnegative(ArbBall::mul(ArbBall::sub(*r, z.re), half)).sqrt();
  if (!u || !v) return std::nullopt;
  // The principal root's imaginary part takes the sign of z.im, so 3 − 4i gives 2 − i. Each sign
  // is used only when z.im excludes zero; an exactly zero z.im takes +v, as the principal root of
  // a negative real lies on the positive imaginary axis.
  if (is_exact_zero(z.im) || (certainly_at_least_zero(z.im) && !z.im.contains_zero())) return ComplexBall{std::move(*u), std::move(*v)};
  if (certainly_at_most_zero(z.im) && !z.im.contains_zero()) return ComplexBall{std::move(*u), ArbBall::neg(std::move(*v))};
  // The imaginary part straddles zero: the root's imaginary part may have
  // either sign, so it becomes the symmetric ball of v's magnitude.
  return ComplexBall{std::move(*u), ArbBall::symmetric(v->mag_upper().get(), kComplexBallPrec)};
}

std::optional<ComplexBall> complex_poly_eval_sparse(const ideal::GbPoly& p,
                                                    const std::vector<std::optional<ComplexBall>>& point) {
  ComplexBall acc = real_ball(ArbBall::small_int(kComplexBallPrec, 0));
  for (const auto& [e, c] : p.terms) {
    budget_poll();
    ComplexBall t = ComplexBall::from_rational(c);
    for (size_t i = 0; i < e.size(); ++i) {
      // A variable with exponent 0 is skipped before its coordinate is looked up, so a point may
      // leave out coordinates this polynomial does not use.
      if (e[i] == 0) continue;
      if (i >= point.size() || !point[i]) return std::nullopt;
      auto pw = ComplexBall::powi(*point[i], int64_t(e[i]));
      if (!pw) return std::nullopt;
      t = ComplexBall::mul(t, *pw);
    }
    acc = ComplexBall::add(acc, t);
  }
  return acc;
}

// True means the point is refuted, not that it is a solution. A polynomial that could not be
// evaluated is passed over, and another may still refute the point.
bool complex_poly_eval(const std::vector<ideal::GbPoly>& polys, const std::vector<ComplexBall>& point) {
  std::vector<std::optional<ComplexBall>> pt(point.begin(), point.end());
  for (const ideal::GbPoly& p : polys) {
    auto v = complex_poly_eval_sparse(p, pt);
    if (v && certainly_nonzero(*v)) return true;
  }
  return false;
}

std::optional<std::vector<Tuple>> verify_solutions(const std::vector<ideal::GbPoly>& equations, size_t n_ring,
                                                   const ExprPool& pool, const std::vector<Tuple>& candidates) {
  BallMemo memo;
  std::vector<Tuple> kept;
  for (const Tuple& t : candidates) {
    bool duplicate = false;
    // Tuples are compared by node ids and only with those already kept, so the first of several
    // equal tuples holds the place in the order.
    for (const Tuple& k : kept) duplicate = duplicate || k == t;
    if (duplicate) continue;
    std::vector<ComplexBall> point;
    bool numeric_failure = false, symbolic = false;
    for (ExprId v : t) {
      BallOutcome b = complex_ball_eval(memo, v, pool);
      if (auto* f = std::get_if<BallEvalFailure>(&b)) {
        numeric_failure = *f == BallEvalFailure::Numeric;
        symbolic = !numeric_failure;
        break;
      }
      point.push_back(std::get<ComplexBall>(b));
    }
    if (numeric_failure) continue;
    // A tuple shorter than the ring lacks values for some variables: with ring (x, y, a), the
    // tuple (1, 2) gives 2 balls for 3 coordinates and cannot be tested.
    if (symbolic || point.size() < n_ring) {
      kept.push_back(t);  // holds a parameter: kept unverified
      continue;
    }
    if (complex_poly_eval(equations, point)) continue;
    kept.push_back(t);
  }
  // An empty candidate list returns an empty list; absent is reserved for candidates that were all
  // rejected.
  if (!candidates.empty() && kept.empty()) return std::nullopt;
  return kept;
}

}  // namespace quorvane::solver
