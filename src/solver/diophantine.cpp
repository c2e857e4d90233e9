/*
 * Solves an equation in two integer unknowns, of total degree at most 2, by sorting it into cases
 * that each have their own method. diophantine converts the expression to a polynomial,
 * read_coefficients puts it in a table, and the degree then selects linear or quadratic. The
 * quadratic case divides out the common factor and separates circles, pairs of lines and Pell-type
 * equations by the signs of the square terms and the constant. A shape without a method is
 * returned as an unsupported error, distinct from NoSolution, which states that no integer pair
 * exists.
 */
#include "solver/diophantine.hpp"

#include <limits>

#include "base/internal_error.hpp"
#include "ideal/convert.hpp"
#include "poly/certified_degree.hpp"
#include "solver/pell.hpp"
#include "solver/two_squares.hpp"

namespace quorvane::solver {

namespace {

using Outcome = std::expected<DiophantineOutcome, DiophantineError>;

struct Coefficients {
  // c[i][j]: the coefficient of x^i·y^j, for i + j ≤ 2.
  mpz_class c[3][3];
  // Stays 0 for a constant or zero polynomial, which diophantine then sends to linear.
  int degree = 0;
};

DiophantineError degree_refusal() { return DiophantineError::unsupported("degree > 2 is not supported"); }

mpz_class gcd(const mpz_class& a, const mpz_class& b) {
  mpz_class g;
  mpz_gcd(g.get_mpz_t(), a.get_mpz_t(), b.get_mpz_t());
  return g;
}

// For divisions known to leave no remainder; a zero divisor or a remainder means a broken
// invariant in this solver, not bad input, so it throws.
mpz_class exact_div(const mpz_class& a, const mpz_class& b) {
  if (b == 0 || a % b != 0) throw InternalError("diophantine: an exact quotient is not exact");
  return a / b;
}

ExprId num(ExprPool& pool, const mpz_class& v) { return pool.integer(BigInt(v)); }

ExprId parameter_symbol(ExprPool& pool) { return pool.symbol("_t", Domain::Integer); }

// The integer coefficients of an equation of degree ≤ 2, or its refusal.
std::expected<Coefficients, DiophantineError> read_coefficients(const ideal::GbPoly& p) {
  Coefficients out;
  for (const auto& [e, c] : p.terms) {
    // All denominators are checked before any degree, so an equation with both problems is
    // reported as having non-integer coefficients.
    if (c.get_den() != 1) return std::unexpected(DiophantineError{DiophantineError::Kind::NonIntegerCoefficients, {}});
  }
  for (const auto& [e, c] : p.terms) {
    // Widened before adding so that two large exponents cannot wrap around to a small degree; the
    // check below also keeps the table indices within 0 to 2.
    const uint64_t d = uint64_t(e[0]) + uint64_t(e[1]);
    if (d > 2) return std::unexpected(degree_refusal());
    out.c[e[0]][e[1]] = c.get_num();
    out.degree = std::max(out.degree, int(d));
  }
  return out;
}

// Solves a·x + b·y + c = 0. An integer solution exists exactly when gcd(a, b) divides c; one
// solution is found by extended Euclid, and the others differ from it by multiples of (b/g, −a/g).
Outcome linear(ExprPool& pool, const mpz_class& a, const mpz_class& b, const mpz_class& c) {
  const mpz_class g = gcd(a, b);
  if (g == 0) {
    // A constant equation: a non-zero constant has no solution; 0 = 0 holds
    // for every pair, which no answer here can say.
    if (c != 0) return DiophantineOutcome{DiophantineOutcome::NoSolution{}};
    return std::unexpected(DiophantineError::unsupported("zero polynomial"));
  }
  if (mpz_class(-c) % g != 0) return DiophantineOutcome{DiophantineOutcome::NoSolution{}};
  // Extended Euclid with truncating division.
  mpz_class r0 = a, r1 = b, s0 = 1, s1 = 0, t0 = 0, t1 = 1;
  // Each pass keeps r0 = a·s0 + b·t0 and r1 = a·s1 + b·t1. For 3x + 5y − 1 = 0 it ends with r0 =
  // 1, s0 = 2, t0 = −1, so k = 1 and the answer is x = 2 + 5t, y = −1 − 3t.
  while (r1 != 0) {
    budget_poll();
    mpz_class q;
    mpz_tdiv_q(q.get_mpz_t(), r0.get_mpz_t(), r1.get_mpz_t());
    mpz_class r2 = r0 - q * r1, s2 = s0 - q * s1, t2 = t0 - q * t1;
    r0 = std::move(r1), r1 = std::move(r2);
    s0 = std::move(s1), s1 = std::move(s2);
    t0 = std::move(t1), t1 = std::move(t2);
  }
  // Truncating division can end on −g; flipping all three signs keeps the identity and makes r0
  // equal to the positive g that k is computed with.
  if (r0 < 0) r0 = -r0, s0 = -s0, t0 = -t0;
  const mpz_class k = exact_div(-c, g);
  const mpz_class x0 = s0 * k, y0 = t0 * k;
  // The step must use b/g and a/g: with b and a themselves, the solutions between two steps would
  // be missed whenever g > 1.
  const mpz_class bg = exact_div(b, g), ag = exact_div(a, g);
  if (a * x0 + b * y0 + c != 0) throw InternalError("diophantine: the particular solution fails the equation");
  const ExprId t = parameter_symbol(pool);
  const ExprId x0_node = num(pool, x0);
  const ExprId bg_node = num(pool, bg);
  const ExprId xt = pool.mul({bg_node, t});
  const ExprId x = pool.add({x0_node, xt});
  const ExprId y0_node = num(pool, y0);
  const ExprId minus_one = num(pool, -1);
  const ExprId ag_node = num(pool, ag);
  const ExprId yt = pool.mul({minus_one, ag_node, t});
  const ExprId y = pool.add({y0_node, yt});
  return DiophantineOutcome{DiophantineOutcome::ParametricLinear{{{x, y}}, t}};
}

// s·t, kept as a product also for s = 1.
ExprId scaled(ExprPool& pool, const mpz_class& s, ExprId t) {
  const ExprId s_node = num(pool, s);
  return pool.mul({s_node, t});
}

// P·u² − Q·v² = 0 with P, Q > 0 coprime: when P = p² and Q = q² the solutions
// are the two lines p·u = ±q·v, otherwise (0, 0) alone. `x_major` says u is x.
Outcome zero_right_hand_side(ExprPool& pool, const mpz_class& P, const mpz_class& Q, bool x_major) {
  auto square_root = [](const mpz_class& m) -> std::optional<mpz_class> {
    if (m < 0 || !mpz_perfect_square_p(m.get_mpz_t())) return std::nullopt;
    mpz_class r;
    mpz_sqrt(r.get_mpz_t(), m.get_mpz_t());
    return r;
  };
  // For coprime P and Q, P/Q is the square of a rational only if both are squares, so otherwise u
  // = v = 0 is the sole solution. For 4u² − 9v² = 0, p = 2 and q = 3 give u = 3t, v = ±2t. Because
  // p and q are coprime too, q must divide u, and so t reaches every solution.
  const auto p = square_root(P), q = square_root(Q);
  if (!p || !q) {
    const ExprId zero = num(pool, 0);
    return DiophantineOutcome{DiophantineOutcome::Finite{{{zero, zero}}}};
  }
  const ExprId t = parameter_symbol(pool);
  // u = q·t, v = ±p·t; a unit coefficient on the side the other scales is
  // left as the bare parameter.
  const ExprId u = *p == 1 ? scaled(pool, *q, t) : (*q == 1 ? t : scaled(pool, *q, t));
  const ExprId v = *p == 1 ? t : scaled(pool, *p, t);
  const ExprId v_other = scaled(pool, -*p, t);
  auto in_user_order = [&](ExprId uu, ExprId vv) { return x_major ? Family{uu, vv} : Family{vv, uu}; };
  std::vector<Family> families{in_user_order(u, v), in_user_order(u, v_other)};
  return DiophantineOutcome{DiophantineOutcome::ParametricLinear{std::move(families), t}};
}

Outcome circle(ExprPool& pool, const mpz_class& n) {
  auto pts = two_squares_points(n);
  if (!pts) return std::unexpected(pts.error());
  if (pts->empty()) return DiophantineOutcome{DiophantineOutcome::NoSolution{}};
  DiophantineOutcome::Finite f;
  for (const auto& [x, y] : *pts) {
    const ExprId xn = num(pool, x);
    const ExprId yn = num(pool, y);
    f.points.push_back({xn, yn});
  }
  return DiophantineOutcome{std::move(f)};
}

// Handles A·x² + C·y² + F = 0 only; an xy or linear term is refused, not removed by completing the
// square.
Outcome quadratic(ExprPool& pool, const Coefficients& k) {
  if (k.c[1][1] != 0 || k.c[1][0] != 0 || k.c[0][1] != 0)
    return std::unexpected(DiophantineError::unsupported("quadratic with linear or xy terms is not implemented"));
  const mpz_class& A = k.c[2][0];
  const mpz_class& C = k.c[0][2];
  const mpz_class& F = k.c[0][0];
  // Non-zero here, because the degree is 2 and there is no xy term, so A or C is non-zero. The
  // reduction matters: 2x² − 8y² = 0 becomes x² − 4y² = 0, whose coefficients are squares, while 2
  // and 8 are not.
  const mpz_class g = gcd(gcd(A, C), F);
  const mpz_class A1 = exact_div(A, g), C1 = exact_div(C, g), F1 = exact_div(F, g);
  if (A1 == 0 || C1 == 0) return std::unexpected(DiophantineError::unsupported("unrecognized binary quadratic shape"));
  if (sgn(A1) == sgn(C1)) {
    if (A1 != C1)
      return std::unexpected(DiophantineError::unsupported("x² and y² must have equal coefficients for the ellipse case"));
    // x² + y² must equal the integer −F1/A1, so a remainder rules out every pair, as in 3x² + 3y²
    // − 5 = 0. For 2x² + 2y² − 10 = 0 the reduced form has A1 = 1 and F1 = −5, a circle with n =
    // 5.
    if (F1 % A1 != 0) return DiophantineOutcome{DiophantineOutcome::NoSolution{}};
    return circle(pool, -F1 / A1);
  }
  // Orients the equation as P·u² − Q·v² = N with P and Q positive, u being the unknown whose
  // square has the positive coefficient. For −2x² + 3y² − 1 = 0, u is y, P = 3, Q = 2 and N = 1.
  const bool x_major = A1 > 0;
  const mpz_class P = x_major ? A1 : C1;
  const mpz_class Q = x_major ? mpz_class(-C1) : mpz_class(-A1);
  const mpz_class N = -F1;
  // With F = 0, g = gcd(A, C): P and Q are coprime.
  if (N == 0) return zero_right_hand_side(pool, P, Q, x_major);
  return pell_solve(pool, P, Q, N);
}

}  // namespace

// Reads the expression as equal to zero, with vars[0] as x and vars[1] as y in the coefficient
// table.
Outcome diophantine(ExprPool& pool, ExprId equation, const std::vector<ExprId>& vars) {
  if (vars.size() != 2) return std::unexpected(DiophantineError::unsupported("exactly two variables are required"));
  // A degree the solver refuses is read from the shared structure, before an
  // expansion that may be astronomically large (exponents past 32 bits are the
  // conversion's to refuse).
  if (auto degree = certified_total_degree(pool, equation, vars);
      degree && *degree > 2 && *degree <= std::numeric_limits<uint32_t>::max())
    return std::unexpected(degree_refusal());
  auto poly = ideal::expr_to_gbpoly(pool, equation, vars);
  if (!poly) {
    if (auto* s = std::get_if<ideal::SolveError>(&poly.error()))
      return std::unexpected(DiophantineError{DiophantineError::Kind::Other, s->to_string()});
    const auto& failure = std::get<ideal::GbFailure>(poly.error());
    // An exhausted budget is rethrown as an exception, so that callers do not take it for a
    // property of the equation; other conversion failures become errors of kind Other with their
    // message.
    if (auto* b = std::get_if<BudgetError>(&failure.kind)) throw BudgetExhausted(*b);
    return std::unexpected(
        DiophantineError{DiophantineError::Kind::Other, std::string(std::get<ideal::IdealError>(failure.kind).message)});
  }
  auto k = read_coefficients(*poly);
  if (!k) return std::unexpected(k.error());
  if (k->degree == 2) return quadratic(pool, *k);
  return linear(pool, k->c[1][0], k->c[0][1], k->c[0][0]);
}

}  // namespace quorvane::solver
