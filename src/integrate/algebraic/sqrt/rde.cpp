#include "integrate/algebraic/sqrt/rde.hpp"

#include <algorithm>
#include <vector>

#include "integrate/risch/fields/coefficient_system.hpp"
#include "integrate/risch/rde/rational.hpp"

namespace quorvane {

namespace {

// Inputs past this degree are refused before any gcd is taken.
constexpr int64_t kMaxInputDegree = 4096;

// p·x^k.
QPoly shifted(const QPoly& p, int64_t k) {
  if (p.empty()) return {};
  QPoly r(static_cast<size_t>(k), mpq_class(0));
  r.insert(r.end(), p.begin(), p.end());
  return r;
}

// Multiplied by 2·P·E², the equation for b = U/E reads
// L(U) = 2·P·E·U' + (P'·E − 2·P·E')·U = Q; `lead` is 2·P·E, `rest` the other
// coefficient.
struct Operator {
  QPoly lead, rest;
  QPoly apply(const QPoly& u) const {
    return qpoly_add(qpoly_mul(lead, qpoly_derivative(u)), qpoly_mul(rest, u));
  }
  // L(x^k) = k·2·P·E·x^(k−1) + rest·x^k.
  QPoly on_monomial(int64_t k) const {
    QPoly r = shifted(rest, k);
    if (k > 0) r = qpoly_add(r, qpoly_scale(shifted(lead, k - 1), mpq_class(k)));
    return qpoly_trimmed(std::move(r));
  }
};

}  // namespace

RdeOutcome solve_sqrt_rde(const QPoly& p_in, const QPoly& b_num, const QPoly& b_den) {
  const QPoly p = qpoly_trimmed(p_in);
  const QPoly bn = qpoly_trimmed(b_num), bd = qpoly_trimmed(b_den);
  if (bd.empty()) return RdeUndecided{AlgRdeError::MalformedInput};
  const int64_t deg_p = qpoly_degree(p);
  if (deg_p > kMaxInputDegree || qpoly_degree(bn) > kMaxInputDegree || qpoly_degree(bd) > kMaxInputDegree)
    return RdeUndecided{AlgRdeError::AnsatzSizeCap};
  // Only for a squarefree radicand of positive degree are the bounds below complete.
  const QPoly dp = qpoly_derivative(p);
  if (deg_p < 1 || qpoly_degree(qpoly_gcd(p, dp)) >= 1) return RdeUndecided{AlgRdeError::NoCompleteBound};
  if (bn.empty()) return RdeSolved{{}, poly_one()};

  // B = N/D in lowest terms with D monic.
  const QPoly common = qpoly_gcd(bn, bd);
  QPoly n = qpoly_quo(bn, common), d = qpoly_quo(bd, common);
  n = qpoly_scale(n, 1 / mpq_class(d.back()));
  d = qpoly_monic(d);
  // Every pole of b is a pole of B of one order less.
  QPoly e = qpoly_gcd(d, qpoly_derivative(d));
  if (qpoly_degree(e) < 1) e = poly_one();
  const int64_t deg_e = qpoly_degree(e);

  // The degree bound and the size of the system, from degrees alone.
  const int64_t deg_q = deg_p + 2 * deg_e + qpoly_degree(n) - qpoly_degree(d);
  const int64_t bound = std::max(deg_q - deg_e - deg_p + 1, deg_e);
  if (bound > kMaxSqrtRdeDegree) return RdeUndecided{AlgRdeError::AnsatzSizeCap};
  const int64_t rows = 1 + std::max(deg_q, deg_p + deg_e + bound - 1);
  if (rows * (bound + 1) > kMaxAnsatzEntries) return RdeUndecided{AlgRdeError::AnsatzSizeCap};

  const QPoly two_p = qpoly_scale(p, mpq_class(2));
  auto [q, remainder] = qpoly_divrem(qpoly_mul(qpoly_mul(two_p, qpoly_mul(e, e)), n), d);
  if (!qpoly_trimmed(remainder).empty()) return RdeNoSolution{};
  q = qpoly_trimmed(std::move(q));
  const Operator op{qpoly_mul(two_p, e), qpoly_sub(qpoly_mul(dp, e), qpoly_mul(two_p, qpoly_derivative(e)))};

  std::vector<QPoly> columns;
  columns.reserve(static_cast<size_t>(bound + 1));
  for (int64_t k = 0; k <= bound; ++k) columns.push_back(op.on_monomial(k));
  std::vector<std::vector<mpq_class>> matrix(static_cast<size_t>(rows));
  std::vector<mpq_class> rhs(static_cast<size_t>(rows));
  for (int64_t i = 0; i < rows; ++i) {
    auto& row = matrix[static_cast<size_t>(i)];
    row.reserve(columns.size());
    for (const QPoly& column : columns) row.push_back(qpoly_coeff(column, i));
    rhs[static_cast<size_t>(i)] = qpoly_coeff(q, i);
  }
  auto solution = solve_linear_system_q(std::move(matrix), std::move(rhs), columns.size());
  if (!solution) return RdeNoSolution{};
  QPoly u = qpoly_trimmed(std::move(*solution));
  if (!qpoly_eq(op.apply(u), q)) return RdeUndecided{AlgRdeError::SubstitutionCheckFailed};
  const QPoly g = qpoly_gcd(u, e);
  if (qpoly_degree(g) >= 1) {
    u = qpoly_quo(u, g);
    e = qpoly_quo(e, g);
  }
  return RdeSolved{std::move(u), std::move(e)};
}

}  // namespace quorvane
