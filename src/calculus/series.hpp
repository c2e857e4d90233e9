#pragma once
// `series`: the truncated Taylor, Laurent or Puiseux expansion of an
// expression about a point, as one expression ending in its O(.) remainder,
// and the exact-rational Maclaurin coefficients the power series use.
#include <gmpxx.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "budget/budget.hpp"
#include "calculus/fps.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

struct SeriesError {
  enum class Kind { Diff, OrderUnreachable, NotExpandable } kind;
  std::string detail;  // the differentiation error's text, or why no expansion exists
  std::string message() const;
  std::string code() const;
  std::string remediation() const;
};

// What a stopped expansion leaves for the Python layer: the budget error
// behind the stop, or none for the internal work ceiling.
struct SeriesNote {
  std::optional<BudgetError> budget;
  uint32_t requested = 0;
  uint32_t done = 0;
};

// Widest expansion (coefficients per series) an entry point attempts: the
// arithmetic is quadratic in it, so larger requests are refused up front.
inline constexpr uint32_t kSeriesMaxWidth = 20000;

// No expansion of a function of `var` at `point`, for the reason `why`; the
// text names the point.
SeriesError not_expandable_at(std::string_view why, ExprId var, ExprId point, const ExprPool& pool);

std::expected<ExprId, SeriesError> series_entry(ExprId expr, ExprId var, ExprId point, uint32_t order, ExprPool& pool);
std::optional<SeriesNote> take_series_note();
std::string series_ceiling_message(const SeriesNote& note);

// The first `order` Maclaurin coefficients in `var`, exactly.
std::expected<std::vector<mpq_class>, FpsError> rational_taylor_coefficients(ExprId expr, ExprId var, uint32_t order,
                                                                             ExprPool& pool);

}  // namespace quorvane
