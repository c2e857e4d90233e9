/*
 * Rewrites a polynomial in one variable as nested multiply-and-add steps, either as pool nodes or
 * as C source text. Both forms take their coefficients, lowest degree first, from
 * horner_coefficients and fold them from the highest down, so degree n needs n multiplications.
 * Failures come back as error values before any node or text is built.
 */
#include "jit/horner.hpp"

#include <fmt/format.h>

#include <cmath>
#include <vector>

#include "jit/c_names.hpp"
#include "kernel/eval_const.hpp"
#include "poly/unipoly.hpp"

namespace quorvane {

namespace {

// The coefficients c0 .. c(n-1), or why there are none.
std::expected<std::vector<mpz_class>, HornerError> horner_coefficients(const ExprPool& pool, ExprId expr,
                                                                        ExprId var) {
  auto p = UniPoly::from_symbolic(expr, var, pool);
  if (!p) return std::unexpected(HornerError{p.error().message(), p.error()});
  if (p->degree() > kMaxHornerDegree)
    return std::unexpected(HornerError{
        fmt::format("polynomial degree {} exceeds the Horner form limit {}", p->degree(), kMaxHornerDegree), {}});
  return p->coefficients();
}

// A coefficient as a C double literal: its exact digits (the compiler rounds
// them to the nearest double), or an infinity when that rounding overflows.
std::string c_coefficient(const mpz_class& c) {
  // The ".0" makes it a floating literal; bare digits would be an integer constant, which a large
  // coefficient would overflow.
  if (std::isfinite(integer_to_f64(c))) return c.get_str() + ".0";
  return sgn(c) < 0 ? "(-INFINITY)" : "INFINITY";
}

}  // namespace

std::expected<ExprId, HornerError> horner(ExprPool& pool, ExprId expr, ExprId var) {
  auto c = horner_coefficients(pool, expr, var);
  if (!c) return std::unexpected(c.error());
  // The zero polynomial may have no coefficients, and back() needs at least one.
  if (c->empty()) return pool.integer_i32(0);
  ExprId acc = pool.integer(BigInt(c->back()));
  // Testing before the decrement lets the unsigned index stop after 0. Coefficients 1, 2, 3 give
  // 3, then 2 + x*3, then 1 + x*(2 + x*3).
  for (size_t i = c->size() - 1; i-- > 0;) {
    const ExprId m = pool.mul({var, acc});
    const ExprId ci = pool.integer(BigInt((*c)[i]));
    acc = pool.add({ci, m});
  }
  return acc;
}

std::expected<std::string, HornerError> emit_c_horner(const ExprPool& pool, ExprId expr, ExprId var,
                                                      std::string_view var_name, std::string_view fn_name) {
  // Both names go into the source text as they are, so they are checked first.
  for (std::string_view name : {var_name, fn_name})
    if (!is_usable_c_name(name)) return std::unexpected(HornerError{fmt::format("'{}' cannot be used as a C name", name), {}});
  auto c = horner_coefficients(pool, expr, var);
  if (!c) return std::unexpected(c.error());
  std::string acc = "0.0";
  if (!c->empty()) {
    acc = c_coefficient(c->back());
    // Coefficients 1, 2, 3 in x give "1.0 + x * (2.0 + x * (3.0))".
    for (size_t i = c->size() - 1; i-- > 0;) acc = fmt::format("{} + {} * ({})", c_coefficient((*c)[i]), var_name, acc);
  }
  return fmt::format("double {}(double {}) {{\n    return {};\n}}\n", fn_name, var_name, acc);
}

}  // namespace quorvane
