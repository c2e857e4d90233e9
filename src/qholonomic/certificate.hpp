#pragma once
// The q_zeilberger entry: read the summand, search, verify again, decide the
// boundary (three-valued: proved, or unknown with its reason), and evaluate
// the sums S(n0) = sum over k of F(n0, k) exactly in Q(q).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kernel/pool.hpp"
#include "kernel/step_log.hpp"
#include "qholonomic/search.hpp"
#include "qholonomic/support.hpp"
#include "qholonomic/to_expr.hpp"

namespace quorvane::qholonomic {

struct BoundarySupport {
  bool proved = false;
  std::optional<std::pair<std::string, std::string>> window;  // lo, hi texts (proved only)
  std::string reason;                                          // unknown only
  int64_t n_min = 0;
};

struct QZeilbergerCertificate {
  QSearchResult search;
  std::vector<ExprId> coeffs;  // a_i as expressions in q and q**n
  ExprId certificate_expr{};
  QTerm term;
  BoundarySupport boundary;
  std::vector<RewriteStep> derivation;
};

std::expected<QZeilbergerCertificate, QHolonomicError> q_zeilberger(ExprPool& pool, ExprId term, const QSymbols& s,
                                                                    const QZeilbergerOptions& opts);

BoundarySupport boundary_support(const QTerm& term, const QSearchResult& found, int64_t n_min);
std::vector<std::string> q_certificate_caveats(const BoundarySupport& b);
std::string proved_reason(int64_t n_min);

// Throw QHolonomicThrow on a refusal.
std::pair<int64_t, int64_t> support_window_at(const QTerm& term, int64_t n0, int64_t n_min);
QFrac sum_term(const QTerm& term, int64_t n0, int64_t n_min);
// F(n0, k0) in Q(q); absent when it is not finite or cannot be evaluated.
std::optional<QFrac> summand_value(const QTerm& term, int64_t n0, int64_t k0);

}  // namespace quorvane::qholonomic
