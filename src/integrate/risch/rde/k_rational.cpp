/*
 * Solves differential equations over K(x) by turning them into linear systems over K. Each solver
 * reduces its input, derives the denominator of y from the repeated factors of the right side,
 * bounds the degree of the numerator z, and compares coefficients of powers of x. The solution is
 * put back into the equation before it is returned. Helpers report a failed field step by throwing
 * GiveUp, which the public functions turn into an undecided outcome, so it never leaves this code.
 */
#include "integrate/risch/rde/k_rational.hpp"

#include <algorithm>

#include "integrate/risch/fields/field_ops.hpp"
#include "integrate/risch/fields/gauss_jordan.hpp"
#include "integrate/risch/rde/rational.hpp"

namespace quorvane {

namespace {

// A number-field step that cannot be carried out ends the routine as
// undecided; a budget stop unwinds as BudgetExhausted.
struct GiveUp {
  AlgRdeError reason;
};

// Unwraps a field result. The budget case is tested first so that a stop is not mistaken for a
// failed algebraic step.
template <class T>
T need(KResult<T> r) {
  if (r) return std::move(*r);
  if (r.error().budget) throw BudgetExhausted(*r.error().budget);
  throw GiveUp{AlgRdeError::IrreducibilityUnproved};
}

// Used on leading coefficients of nonzero polynomials, so a missing inverse points to a zero
// divisor and not to plain zero.
KElem need_inv(const NumberField& k, const KElem& a) {
  auto i = k.inv(a);
  if (!i) throw GiveUp{AlgRdeError::IrreducibilityUnproved};
  return *i;
}

// The matrix loops below ask for indices such as i − j that run below zero or past the end; both
// read as the zero element.
KElem kcoeff(const KPoly& p, int64_t i) {
  if (i < 0 || uint64_t(i) >= p.size()) return {};
  return p[size_t(i)];
}

// Trimming must follow the reduction: a leading coefficient may become zero modulo the field's
// polynomial, and later steps rely on back() being nonzero.
KPoly reduced(const NumberField& k, const KPoly& p) {
  KPoly r;
  r.reserve(p.size());
  for (const auto& c : p) r.push_back(k.reduce(c));
  return kpoly_trim(std::move(r));
}

// When inconsistent is set the returned vector is empty, so callers must test the flag before
// using it. A stuck elimination proves nothing and is thrown instead.
std::vector<KElem> solve_or_give_up(const NumberField& k, std::vector<std::vector<KElem>> rows, std::vector<KElem> rhs,
                                    size_t n, bool& inconsistent) {
  auto s = risch_detail::gauss_jordan(risch_detail::KOps{k}, std::move(rows), std::move(rhs), n);
  if (s.stuck) throw GiveUp{AlgRdeError::IrreducibilityUnproved};
  inconsistent = !s.solution;
  return s.solution ? std::move(*s.solution) : std::vector<KElem>{};
}

// Over K the ansatz degree may exceed the rational solver's; memory stays
// bounded by the entry cap.
constexpr int64_t kMaxKAnsatzDegree = 2047;

// Dividing the cap keeps rows·(n + 2) from overflowing. It must run before the matrix is
// allocated.
void check_ansatz_size(int64_t rows, int64_t n) {
  if (n > kMaxKAnsatzDegree || rows > kMaxAnsatzEntries / (n + 2)) throw GiveUp{AlgRdeError::AnsatzSizeCap};
}

KRdeOutcome rational_rde_k(const NumberField& k, const KPoly& f_in, const KPoly& g_num, const KPoly& g_den) {
  const KPoly one{k.from_int(1)};
  const KPoly gn = reduced(k, g_num), gd = reduced(k, g_den), f = reduced(k, f_in);
  // A zero right side is solved by y = 0, whatever f is.
  if (gn.empty()) return KRdeSolved{{}, one};
  if (gd.empty()) return RdeUndecided{AlgRdeError::MalformedInput};
  const KPoly gamma = need(k.poly_gcd(gn, gd));
  const KPoly v1 = need(k.poly_exact_div(gd, gamma));
  // The same factor scales U and V, so U/V is still g while V becomes monic.
  const KElem il = need_inv(k, v1.back());
  const KPoly V = k.poly_scale(v1, il), U = k.poly_scale(need(k.poly_exact_div(gn, gamma)), il);
  // With y = z/T and V = S·T, T holds each factor of V with its multiplicity lowered by one,
  // because differentiation raises the order of a pole by one. For g = 1/x², V = x² gives T = x
  // and S = x.
  const KPoly T = need(k.poly_gcd(V, k.poly_derivative(V)));
  const KPoly S = need(k.poly_exact_div(V, T));
  const KPoly dT = k.poly_derivative(T);
  // Bounds deg z by deg T plus a bound on the degree of y at infinity. An inconsistent system is
  // reported as no solution on the strength of this bound.
  const int64_t n = std::max<int64_t>(kpoly_degree(T), 0) + 2 +
                    std::max({kpoly_degree(U) - kpoly_degree(V), kpoly_degree(f), int64_t(0)});
  // Multiplying y' + f·y = U/V by S·T² gives A·z' − S·T'·z + A·f·z = U·T, which is linear in the
  // coefficients of z. For g = 1/x² and f = 0 it reads x²·z' − x·z = x, solved by z = −1, so y =
  // −1/x.
  const KPoly A = k.poly_mul(S, T), C = k.poly_mul(U, T), SdT = k.poly_mul(S, dT), Af = k.poly_mul(A, f);
  // One row for each power of x that either side can reach, so that no coefficient goes
  // uncompared.
  const int64_t rows =
      std::max({std::max({kpoly_degree(Af), kpoly_degree(A), kpoly_degree(SdT)}) + n, kpoly_degree(C), int64_t(0)}) +
      1;
  check_ansatz_size(rows, n);
  std::vector<std::vector<KElem>> m(static_cast<size_t>(rows), std::vector<KElem>(static_cast<size_t>(n + 1)));
  std::vector<KElem> rhs(static_cast<size_t>(rows));
  for (int64_t i = 0; i < rows; ++i) {
    budget_poll();
    // Entry (i, j) is the coefficient of x^i that z = x^j contributes; the derivative j·x^(j−1) is
    // why A is read one index higher.
    for (int64_t j = 0; j <= n; ++j)
      m[i][j] = k.add(k.sub(k.mul(k.from_int(j), kcoeff(A, i - j + 1)), kcoeff(SdT, i - j)), kcoeff(Af, i - j));
    rhs[i] = kcoeff(C, i);
  }
  bool inconsistent = false;
  const KPoly z = kpoly_trim(solve_or_give_up(k, std::move(m), std::move(rhs), size_t(n + 1), inconsistent));
  if (inconsistent) return RdeNoSolution{};
  // Substitutes z/T into the equation, cleared of denominators by T²·V, independently of the
  // matrix built above.
  const KPoly lhs = k.poly_mul(
      k.poly_add(k.poly_sub(k.poly_mul(k.poly_derivative(z), T), k.poly_mul(z, dT)), k.poly_mul(k.poly_mul(f, z), T)),
      V);
  if (!kpoly_eq(lhs, k.poly_mul(U, k.poly_mul(T, T)))) return RdeUndecided{AlgRdeError::SubstitutionCheckFailed};
  if (z.empty()) return KRdeSolved{{}, one};
  // z and T may share factors, since T is only a bound on the denominator; cancelling them leaves
  // the fraction in lowest terms.
  const KPoly g = need(k.poly_gcd(z, T));
  const KPoly den = need(k.poly_exact_div(T, g));
  // The denominator made monic, the numerator scaled alike.
  const KElem scale = need_inv(k, den.back());
  const KPoly num = need(k.poly_exact_div(z, g));
  return KRdeSolved{k.poly_scale(num, scale), k.poly_scale(den, scale)};
}

// Finds the c for which a − c·(k + 1)·w has a rational antiderivative y = z/G, treating c as one
// more unknown beside the coefficients of z.
ParamRdeOutcome parametric_rde_k(const NumberField& k, const KPoly& a_num_in, const KPoly& a_den_in,
                                 const KPoly& w_num_in, const KPoly& w_den_in, int64_t kk) {
  const KPoly a_num = reduced(k, a_num_in), a_den = reduced(k, a_den_in);
  if (a_den.empty()) return RdeUndecided{AlgRdeError::MalformedInput};
  // For a = 0 the choice y = 0, c = 0 works, and the empty element stands for zero.
  if (a_num.empty()) return ParamRdeConstant{{}};
  const KPoly w_num = reduced(k, w_num_in), w_den = reduced(k, w_den_in);
  // k + 1 as a rational: no overflow at the ends of the 64-bit range.
  const KElem e = k.from_rational(mpq_class(mpz_class(static_cast<long>(kk))) + 1);
  const KPoly ew = k.poly_scale(w_num, e);
  // With k = −1 the factor k + 1 is zero, c drops out of the equation and cannot be determined; a
  // zero w has the same effect.
  if (qpoly_is_zero(e) || ew.empty() || w_den.empty()) return ParamRdeNotApplicable{};
  const KPoly g1 = need(k.poly_gcd(a_den, w_den));
  const KPoly p1 = need(k.poly_exact_div(a_den, g1)), q1 = need(k.poly_exact_div(w_den, g1));
  // L is a common multiple of both denominators: a_den = x and w_den = x² give q1 = x and L = x².
  // After scaling, a = B/E and (k + 1)·w = W/E.
  const KPoly L = k.poly_mul(a_den, q1);
  const KElem iota = need_inv(k, L.back());
  const KPoly E = k.poly_scale(L, iota), B = k.poly_scale(k.poly_mul(a_num, q1), iota),
              W = k.poly_scale(k.poly_mul(ew, p1), iota);
  const KPoly G = need(k.poly_gcd(E, k.poly_derivative(E)));
  const KPoly S = need(k.poly_exact_div(E, G));
  // y' = (B − c·W)/E: the degree of y is bounded by both B and W.
  const int64_t n = std::max<int64_t>(kpoly_degree(G), 0) + 2 +
                    std::max({kpoly_degree(B) - kpoly_degree(E), kpoly_degree(W) - kpoly_degree(E), int64_t(0)});
  // Multiplying y' = (B − c·W)/E by S·G² gives S·G·z' − S·G'·z + c·W·G = B·G, with the terms in z
  // and c on the left.
  const KPoly SG = k.poly_mul(S, G), SdG = k.poly_mul(S, k.poly_derivative(G)), BG = k.poly_mul(B, G),
              WG = k.poly_mul(W, G);
  const int64_t rows =
      std::max({std::max(kpoly_degree(SG), kpoly_degree(SdG)) + n, kpoly_degree(BG), kpoly_degree(WG)}) + 1;
  check_ansatz_size(rows, n);
  // Unknowns 0 to n are the coefficients of z and the last one is c, whose column is W·G.
  const size_t cols = size_t(n + 2);
  std::vector<std::vector<KElem>> m(static_cast<size_t>(rows), std::vector<KElem>(cols));
  std::vector<KElem> rhs(static_cast<size_t>(rows));
  for (int64_t i = 0; i < rows; ++i) {
    budget_poll();
    for (int64_t j = 0; j <= n; ++j) m[i][j] = k.sub(k.mul(k.from_int(j), kcoeff(SG, i - j + 1)), kcoeff(SdG, i - j));
    m[i][cols - 1] = kcoeff(WG, i);
    rhs[i] = kcoeff(BG, i);
  }
  bool inconsistent = false;
  std::vector<KElem> sol = solve_or_give_up(k, std::move(m), std::move(rhs), cols, inconsistent);
  if (inconsistent) return RdeNoSolution{};
  // c has to be taken off the end before the rest is read as z, or it would count as the
  // coefficient of x^(n+1).
  const KElem c = sol.back();
  sol.pop_back();
  const KPoly z = kpoly_trim(std::move(sol));
  const KPoly lhs =
      k.poly_mul(k.poly_sub(k.poly_mul(k.poly_derivative(z), G), k.poly_mul(z, k.poly_derivative(G))), E);
  const KPoly rhs_check = k.poly_mul(k.poly_sub(B, k.poly_scale(W, c)), k.poly_mul(G, G));
  if (!kpoly_eq(lhs, rhs_check)) return RdeUndecided{AlgRdeError::SubstitutionCheckFailed};
  // Only c is handed back; z was needed just for the check above.
  return ParamRdeConstant{c};
}

}  // namespace

// Only GiveUp is caught here; BudgetExhausted passes through to the caller.
KRdeOutcome solve_rational_rde_k(const NumberField& field, const KPoly& f, const KPoly& g_num, const KPoly& g_den) {
  try {
    return rational_rde_k(field, f, g_num, g_den);
  } catch (const GiveUp& g) {
    return RdeUndecided{g.reason};
  }
}

// n is the number of unknowns. The stuck flag is tested before the missing solution, so that a
// failed pivot is not reported as an inconsistent system.
KLinearOutcome solve_linear_system_k(const NumberField& field, std::vector<std::vector<KElem>> rows,
                                     std::vector<KElem> rhs, size_t n) {
  auto s = risch_detail::gauss_jordan(risch_detail::KOps{field}, std::move(rows), std::move(rhs), n);
  if (s.stuck) return RdeUndecided{AlgRdeError::IrreducibilityUnproved};
  if (!s.solution) return RdeNoSolution{};
  return std::move(*s.solution);
}

ParamRdeOutcome solve_parametric_rde_k(const NumberField& field, const KPoly& a_num, const KPoly& a_den,
                                       const KPoly& w_num, const KPoly& w_den, int64_t k) {
  try {
    return parametric_rde_k(field, a_num, a_den, w_num, w_den, k);
  } catch (const GiveUp& g) {
    return RdeUndecided{g.reason};
  }
}

}  // namespace quorvane
