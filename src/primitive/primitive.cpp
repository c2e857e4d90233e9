/*
 * Gives the optional operations of the interface their default, an empty answer whatever the
 * arguments, so a primitive overrides only what it knows. Also holds the shared text form of a
 * call.
 */
#include "primitive/primitive.hpp"

#include <algorithm>

#include "kernel/display.hpp"

namespace quorvane {

std::optional<ExprId> Primitive::simplify(std::span<const ExprId>, ExprPool&) const { return std::nullopt; }
std::optional<Partials> Primitive::diff_forward(std::span<const ExprId>, ExprPool&) const {
  return std::nullopt;
}
std::optional<std::vector<ExprId>> Primitive::diff_reverse(std::span<const ExprId>, ExprId, ExprPool&) const {
  return std::nullopt;
}
std::optional<double> Primitive::numeric_f64(std::span<const double>) const { return std::nullopt; }
std::optional<ArbBall> Primitive::numeric_ball(std::span<const ArbBall>) const { return std::nullopt; }
std::optional<std::string_view> Primitive::lean_theorem() const { return std::nullopt; }

std::string call_text(std::string_view print_name, std::span<const ExprId> args, size_t printed,
                      const ExprPool& pool) {
  std::string out(print_name);
  out += '(';
  // The count is a cap, not a requirement: with printed = 2, three arguments show the first two,
  // one shows alone, and none gives empty parentheses.
  size_t n = std::min(printed, args.size());
  for (size_t i = 0; i < n; ++i) {
    if (i) out += ", ";
    out += plain_text(pool, args[i]);
  }
  out += ')';
  return out;
}

}  // namespace quorvane
