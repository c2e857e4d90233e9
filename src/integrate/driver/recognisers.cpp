/*
 * Shape tests on expression nodes and coefficient lists, which answer from the form of their input
 * and integrate nothing. The node tests look at heads and exponents first and ask about x only
 * once those match. A failed match is an empty optional or false, not an error.
 */
#include "integrate/driver/recognisers.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "kernel/dag_walk.hpp"
#include "integrate/expr/inspection.hpp"
#include "kernel/display.hpp"
#include "kernel/structural.hpp"

namespace quorvane {

std::optional<LogIntegralHit> log_integral_detector(ExprId e, ExprId x, ExprPool& pool) {
  const auto* w = std::get_if<node::Pow>(&pool.node(e));
  if (!w) return std::nullopt;
  const ExprId b = w->base;
  const std::optional<int64_t> k = small_integer_value(w->exp, pool);
  // log(u)^(−1) and log(u)^(−3) both pass; the message reads 1/log(u) for either.
  if (!k || *k >= 0) return std::nullopt;
  const auto* log = std::get_if<node::Func>(&pool.node(b));
  if (!log || pool.head(b) != Head::log || log->args.size() != 1) return std::nullopt;
  const ExprId u = log->args[0];
  if (!linear_coefficients(u, x, pool)) return std::nullopt;
  return LogIntegralHit{
      "1/" + message_text(pool, b) + " is the logarithmic integral li, which is not elementary (Liouville's theorem)",
      u};
}

std::optional<std::string_view> special_integral_name(Head head) {
  static constexpr std::array<std::pair<Head, std::string_view>, 5> kNames = {{
      {Head::exp, "Ei"}, {Head::sin, "Si"}, {Head::cos, "Ci"}, {Head::sinh, "Shi"}, {Head::cosh, "Chi"},
  }};
  for (const auto& [call, special] : kNames)
    if (call == head) return special;
  return std::nullopt;
}

bool uses_special_function(ExprId F, ExprId x, const ExprPool& pool) {
  static constexpr std::array kHeads = {Head::Ei, Head::Si,  Head::Ci,       Head::Shi,      Head::Chi,
                                        Head::li, Head::erf, Head::fresnels, Head::fresnelc, Head::dilog};
  return walk_dag(F, pool, [&](ExprId e, const ExprData& d, auto&& enter) {
    // A hit ends the walk. Ei(2) is no hit, being constant in x, and the walk goes on into its
    // arguments.
    if (std::ranges::find(kHeads, pool.head(e)) != kHeads.end() && !is_free_of(e, x, pool)) return true;
    for_each_child(d, Children::Operands, enter);
    return false;
  });
}

std::optional<mpq_class> proportionality_factor(const std::vector<mpq_class>& a, const std::vector<mpq_class>& b) {
  // The last entry of b is the divisor below, so a zero there gives none.
  if (a.empty() || a.size() != b.size() || b.back() == 0) return std::nullopt;
  mpq_class k = a.back() / b.back();
  // For a = {2, 4, 6} and b = {1, 2, 3}, k = 6/3 = 2 and each entry agrees; {2, 5, 6} fails at 5 ≠
  // 2·2.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != k * b[i]) return std::nullopt;
  return k;
}

}  // namespace quorvane
