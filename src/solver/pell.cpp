#include "solver/pell.hpp"

#include "base/internal_error.hpp"
#include "budget/budget.hpp"

namespace quorvane::solver {

namespace {

using Pair = std::pair<mpz_class, mpz_class>;

// Searches that prove the absence of a solution walk every y up to Nagell's
// bound; past this many values the bound is not walked.
constexpr uint64_t kMaxProofSearch = 4'000'000;
// The bounded search of last resort, when the proof bound is too large.
constexpr uint64_t kMaxSmallSearch = 2'000'000;
constexpr uint64_t kMaxConvergents = 500'000;

bool is_square(const mpz_class& m) { return m >= 0 && mpz_perfect_square_p(m.get_mpz_t()); }

mpz_class isqrt(const mpz_class& m) {
  mpz_class r;
  mpz_sqrt(r.get_mpz_t(), m.get_mpz_t());
  return r;
}

// The least y in [lo, hi] with N + D·y² a square, with its x ≥ 0.
std::optional<Pair> search_y(const mpz_class& D, const mpz_class& N, const mpz_class& lo, const mpz_class& hi) {
  for (mpz_class y = lo; y <= hi; ++y) {
    budget_poll();
    const mpz_class v = N + D * y * y;
    if (is_square(v)) return Pair{isqrt(v), y};
  }
  return std::nullopt;
}

// Nagell's bounds: every class of solutions of x² − D·y² = N has a member
// with lo ≤ y ≤ hi, given the fundamental unit (x1, y1).
Pair nagell_range(const mpz_class& D, const mpz_class& N, const mpz_class& x1, const mpz_class& y1) {
  const mpz_class absN = abs(N);
  if (N > 0) {
    const mpz_class q = y1 * y1 * absN / (2 * (x1 + 1));
    return {0, isqrt(q)};
  }
  const mpz_class q = y1 * y1 * absN / (2 * (x1 - 1));
  mpz_class lo = isqrt(absN / D);  // ⌈√(|N|/D)⌉ or one below it: a harmless extra value
  return {lo, isqrt(q)};
}

ExprId integer_node(ExprPool& pool, const mpz_class& v) { return pool.integer(BigInt(v)); }

}  // namespace

std::optional<Pair> pell_convergent_search(const mpz_class& D, const mpz_class& target) {
  if (D <= 0 || is_square(D)) return std::nullopt;
  const mpz_class a0 = isqrt(D);
  mpz_class m = 0, d = 1, a = a0;
  mpz_class p_prev = 1, p = a0, q_prev = 0, q = 1;
  int periods = 0;
  for (uint64_t step = 0; step < kMaxConvergents; ++step) {
    budget_poll();
    if (p * p - D * q * q == target) return Pair{p, q};
    m = d * a - m;
    const mpz_class num = D - m * m;
    if (d == 0 || num % d != 0) return std::nullopt;
    d = num / d;
    if (d == 0) return std::nullopt;
    a = (a0 + m) / d;
    // A period of √D's expansion ends with the partial quotient 2·a0; the
    // values p² − D·q² repeat after it, so two periods have shown them all.
    if (a == 2 * a0 && ++periods > 2) return std::nullopt;
    mpz_class p_next = a * p + p_prev, q_next = a * q + q_prev;
    p_prev = std::move(p), q_prev = std::move(q);
    p = std::move(p_next), q = std::move(q_next);
  }
  return std::nullopt;
}

std::expected<DiophantineOutcome, DiophantineError> pell_solve(ExprPool& pool, const mpz_class& P, const mpz_class& Q,
                                                               const mpz_class& N) {
  if (P <= 0 || Q <= 0 || N == 0) throw InternalError("pell_solve: needs P, Q > 0 and N ≠ 0");
  mpz_class g;
  mpz_gcd(g.get_mpz_t(), P.get_mpz_t(), Q.get_mpz_t());
  mpz_class g3;
  const mpz_class absN = abs(N);
  mpz_gcd(g3.get_mpz_t(), g.get_mpz_t(), absN.get_mpz_t());
  const mpz_class P1 = P / g3, Q1 = Q / g3, N1 = N / g3;
  mpz_class h;
  mpz_gcd(h.get_mpz_t(), P1.get_mpz_t(), Q1.get_mpz_t());
  if (N1 % h != 0) return DiophantineOutcome{DiophantineOutcome::NoSolution{}};
  const mpz_class P2 = P1 / h, D = Q1 / h, N2 = N1 / h;
  if (P2 != 1)
    return std::unexpected(DiophantineError::unsupported(
        "Pell-type equation must reduce to x² - D·y² = N (leading x² coefficient 1 after gcd)"));

  auto unit = pell_convergent_search(D, 1);
  if (!unit) return std::unexpected(DiophantineError::unsupported("no fundamental unit (D may be a perfect square)"));
  const auto& [x1, y1] = *unit;
  if (x1 * x1 - D * y1 * y1 != 1) throw InternalError("pell: the fundamental unit fails its equation");
  if (N2 == 1) {
    DiophantineOutcome::PellFundamental f;
    f.d = integer_node(pool, D);
    f.x0 = integer_node(pool, x1);
    f.y0 = integer_node(pool, y1);
    return DiophantineOutcome{f};
  }

  std::optional<Pair> particular = pell_convergent_search(D, N2);
  if (!particular) {
    const auto [lo, hi] = nagell_range(D, N2, x1, y1);
    if (hi - lo < kMaxProofSearch) {
      particular = search_y(D, N2, lo, hi);
      // The whole range held no solution: that proves there is none.
      if (!particular) return DiophantineOutcome{DiophantineOutcome::NoSolution{}};
    } else {
      particular = search_y(D, N2, 0, kMaxSmallSearch);
      if (!particular)
        return std::unexpected(DiophantineError::unsupported(
            "no particular solution of x² - D·y² = N was found and none could be ruled out (the proof's search range is "
            "too large)"));
    }
  }
  const auto& [x0, y0] = *particular;
  if (x0 * x0 - D * y0 * y0 != N2) throw InternalError("pell: the particular solution fails its equation");
  DiophantineOutcome::PellGeneralized r;
  r.d = integer_node(pool, D);
  r.n = integer_node(pool, N2);
  r.x0 = integer_node(pool, x0);
  r.y0 = integer_node(pool, y0);
  r.ux = integer_node(pool, x1);
  r.uy = integer_node(pool, y1);
  return DiophantineOutcome{r};
}

}  // namespace quorvane::solver
