#pragma once
// y' + f·y = g over one tower level Q(x)(θ), by a bounded ansatz: for each of
// a fixed list of candidate denominators d, y = (Σ c_ij·x^j·θ^i)/d with
// i ≤ 3 and j ≤ N, the c_ij found by one exact linear solve and the candidate
// accepted only after an exact check. Absent is "not found", not a proof.
#include <cstdint>
#include <optional>
#include <vector>

#include "integrate/risch/tower/derivation.hpp"

namespace quorvane {

inline constexpr uint32_t kAnsatzThetaDegree = 3;
inline constexpr uint64_t kAnsatzMinXDegree = 5;
inline constexpr uint64_t kAnsatzMaxXDegree = 48;

// L(x)·D(θ): a polynomial multiple of every denominator in t.
TExpr full_denominator(const TExpr& t);
std::vector<TExpr> rde_candidate_denominators(const TExpr& f, const TExpr& g);
int64_t rde_degree_bound(const TExpr& p, const TExpr& q, int64_t a);

template <class Level>
std::optional<TExpr> solve_tower_rde(const RatFn& w, const TExpr& f, const TExpr& g, bool use_bound, uint64_t bound);

extern template std::optional<TExpr> solve_tower_rde<ExpLevel>(const RatFn&, const TExpr&, const TExpr&, bool,
                                                               uint64_t);
extern template std::optional<TExpr> solve_tower_rde<LogLevel>(const RatFn&, const TExpr&, const TExpr&, bool,
                                                               uint64_t);

}  // namespace quorvane
