#include "definite/base/real_line_helpers.hpp"

#include <cmath>
#include <numbers>

#include "base/decimal_text.hpp"
#include "eval/float_eval.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

bool is_even_poly(const QPoly& p) {
  for (size_t i = 1; i < p.size(); i += 2)
    if (p[i] != 0) return false;
  return true;
}

QPoly reflect_poly(const QPoly& p) {
  QPoly r = p;
  for (size_t i = 1; i < r.size(); i += 2) r[i] = -r[i];
  return qpoly_trimmed(std::move(r));
}

QPoly even_part(const QPoly& p) {
  QPoly r = p;
  for (size_t i = 1; i < r.size(); i += 2) r[i] = 0;
  return qpoly_trimmed(std::move(r));
}

ExprId times_pi(ExprId e, ExprPool& pool) { return simplify(pool.mul({pi_symbol(pool), e}), pool).value; }

F64Bindings constant_bindings(ExprPool& pool) {
  F64Bindings b;
  b[pi_symbol(pool)] = std::numbers::pi;
  return b;
}

std::optional<double> eval_with_pi(ExprId e, ExprPool& pool) {
  auto v = try_eval_f64(e, constant_bindings(pool), pool);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return *v;
}

// The value as a real double: directly, or through complex arithmetic when
// its parts are complex but cancel (log(−2) − log(−1), the principal
// logarithms of an antiderivative read across a sign change of its argument).
std::optional<double> real_value_with_pi(ExprId value, ExprPool& pool) {
  if (auto v = eval_with_pi(value, pool)) return v;
  ComplexBindings with_pi;
  for (const auto& [symbol, v] : constant_bindings(pool)) with_pi.emplace(symbol, ComplexF64{v, 0});
  const auto z = evaluate_complex(value, pool, with_pi);
  if (!z || !(std::fabs(z->im) <= 1e-12 * (1 + std::fabs(z->re)))) return std::nullopt;
  return z->re;
}

std::string f64_text(double d) {
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  return positional_shortest(d);
}

std::string rational_text(const mpq_class& q) {
  if (q.get_den() == 1) return q.get_num().get_str();
  return q.get_num().get_str() + "/" + q.get_den().get_str();
}

}  // namespace quorvane
