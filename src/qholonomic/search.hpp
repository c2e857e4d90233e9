#pragma once
// The bounded q-Zeilberger ansatz search: an order J, polynomials a_i in q
// and q^n and a rational certificate R with
//   sum_i a_i·F(n+i, k) = G(n, k+1) - G(n, k),  G = R·F,
// verified exactly in Q(q, q^n, q^k) before it is returned.
#include <cstdint>
#include <vector>

#include "qholonomic/qterm.hpp"

namespace quorvane::qholonomic {

// Caps applied to the options before the schedule is built.
inline constexpr uint64_t kMaxOrderCap = 8;
inline constexpr uint64_t kMaxDegreeCap = 40;

struct QZeilbergerOptions {
  uint64_t max_order = 3;
  uint64_t max_degree = 6;
  int64_t n_min = 0;
  bool minimal = false;
};

struct QSearchResult {
  std::vector<ZPoly> coeffs;  // a_0..a_J in q and X = q^n
  QFrac certificate;          // R
  uint64_t order = 0;
  uint64_t probes = 0;
  bool order_is_minimal = false;
};

// Throws QHolonomicThrow (refusals of the quotients, SearchExhausted,
// InvalidInput for a zero order or degree).
QSearchResult q_zeilberger_search(const QTerm& term, const QZeilbergerOptions& opts);

// Exact check of sum_i a_i·F(n+i,k)/F(n,k) = R(qK)·rho - R.
bool verify_q_certificate(const QTerm& term, const std::vector<ZPoly>& coeffs, const QFrac& certificate);

}  // namespace quorvane::qholonomic
