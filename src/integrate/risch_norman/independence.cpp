/*
 * Tests logarithm arguments for multiplicative independence by linear algebra. Each argument is
 * converted to a ring fraction and factored, its factor exponents form one matrix row, and the
 * rank must equal the number of arguments.
 */
#include "integrate/risch_norman/independence.hpp"

#include <algorithm>

#include "integrate/field/q_matrix.hpp"
#include "integrate/risch_norman/ring_convert.hpp"

namespace quorvane {

// Slot 0 and the slots above exp_count() are not exponentials. The coefficient is ignored, so a
// nonzero constant passes as well.
bool is_exponential_unit(const NormanRing& ring, const MultiPoly& p) {
  if (p.length() != 1) return false;
  const ExpVec& e = p.terms().begin()->first;
  for (size_t i = 0; i < e.size(); ++i)
    if (e[i] != 0 && (i == 0 || i > ring.exp_count())) return false;
  return true;
}

NormanOr<void> check_log_independence(const NormanRing& ring, const std::vector<ExprId>& log_arguments,
                                      ExprPool& pool) {
  if (log_arguments.empty()) return {};
  std::vector<MultiPoly> distinct;
  std::vector<std::vector<std::pair<size_t, int64_t>>> rows;
  for (ExprId u : log_arguments) {
    auto r = expr_to_ring(ring, u, pool);
    if (!r) return std::unexpected(r.error());
    auto& row = rows.emplace_back();
    for (auto [poly, sign] : {std::pair{&r->numer, int64_t(1)}, std::pair{&r->denom, int64_t(-1)}}) {
      auto fac = poly->factor_z();
      if (!fac) return std::unexpected(NormanDecline::arithmetic());
      for (const auto& [f, e] : fac->factors) {
        if (f.degrees().empty() || std::ranges::all_of(f.degrees(), [](uint64_t d) { return d == 0; })) continue;
        if (is_exponential_unit(ring, f)) continue;
        const MultiPoly minus = MultiPoly::neg(f);
        // A factor and its negation share one column, because they differ only by the constant −1.
        auto it = std::find_if(distinct.begin(), distinct.end(),
                               [&](const MultiPoly& g) { return g == f || g == minus; });
        const size_t col = size_t(it - distinct.begin());
        if (it == distinct.end()) distinct.push_back(f);
        row.emplace_back(col, int64_t(e) * sign);
      }
    }
  }
  size_t rank = 0;
  if (!distinct.empty()) {
    QMatrix m(rows.size(), std::vector<mpq_class>(distinct.size()));
    for (size_t i = 0; i < rows.size(); ++i)
      for (auto [col, e] : rows[i]) m[i][col] += e;
    rank = q_matrix_rank(m);
  }
  // For x, x + 1 and x² + x the rows are (1, 0), (0, 1) and (1, 1), so the rank is 2, below 3. An
  // argument with no remaining factors leaves a zero row and fails too.
  if (rank < log_arguments.size())
    return std::unexpected(
        NormanDecline::dependent("the tower's logarithm arguments are multiplicatively dependent modulo constants"));
  return {};
}

}  // namespace quorvane
