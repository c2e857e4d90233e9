#pragma once
// Zeilberger's algorithm (creative telescoping) for a proper hypergeometric
// summand F(n, k): polynomials a_0(n), ..., a_J(n) and a rational certificate
// R(n, k) with sum_i a_i(n) F(n+i, k) = G(n, k+1) - G(n, k), G = R F, the
// identity re-checked exactly in Q(n)(k) before anything is returned.
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "holonomic/rat_uni_frac.hpp"
#include "holonomic/zeilberger_error.hpp"
#include "kernel/pool.hpp"
#include "kernel/step_log.hpp"

namespace quorvane::holonomic {

struct ZeilbergerOpts {
  uint64_t max_order = 4;
  uint64_t max_degree = 16;
};

// Bounds past which the search is refused before any work.
inline constexpr uint64_t kMaxSearchOrder = 16;
inline constexpr uint64_t kMaxSearchDegree = 256;

struct ZeilbergerCore {
  std::vector<ExprId> coeffs;  // a_0(n) ... a_J(n)
  uint64_t order = 0;
  ExprId certificate{};
  uint64_t probes = 0;  // linear systems solved, the successful one included
  // True only when every lower order was proved to have no telescoper: the
  // search reached the degree bound of Gosper's equation for it.
  bool order_is_minimal = false;
  std::vector<RewriteStep> derivation;
};

std::expected<ZeilbergerCore, ZeilbergerError> zeilberger(ExprPool& pool, ExprId term, ExprId n, ExprId k,
                                                           const ZeilbergerOpts& opts, bool minimal);

// Gauss-Jordan elimination over Q(n); free variables are set to zero; absent
// when the system is inconsistent.
std::optional<std::vector<RatUniFrac>> solve_qn_system(std::vector<std::vector<RatUniFrac>> rows,
                                                       std::vector<RatUniFrac> rhs);

}  // namespace quorvane::holonomic
