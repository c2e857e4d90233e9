/*
 * Turns sparse polynomials and fractions in q, q^n and q^k into pool expressions. Each stored
 * monomial becomes a product of its coefficient and the powers present, the products are added,
 * and a fraction is its numerator times the denominator to the power -1.
 */
#include "qholonomic/to_expr.hpp"

#include <vector>

#include "kernel/numbers.hpp"

namespace quorvane::qholonomic {

namespace {

// q^(j·var), or nothing for j = 0.
void push_power(ExprPool& pool, ExprId q, ExprId var, int64_t j, std::vector<ExprId>& out) {
  if (j == 0) return;
  if (j == 1) out.push_back(pool.pow(q, var));
  else out.push_back(pool.pow(q, pool.mul({pool.integer_i64(j), var})));
}

}  // namespace

ExprId zpoly_to_expr(ExprPool& pool, const QSymbols& s, const ZPoly& p) {
  std::vector<ExprId> terms;
  for (size_t i = 0; i < p.length(); ++i) {
    const Exp3 e = p.exps(i);
    // The coefficient goes in even when it is 1, so f is never empty and f[0] is valid for a
    // constant term.
    std::vector<ExprId> f{pool.integer(BigInt(p.coeff(i)))};
    if (e[kVarQ] == 1) f.push_back(s.q);
    else if (e[kVarQ] > 1) f.push_back(pool.pow(s.q, pool.integer_i64(e[kVarQ])));
    push_power(pool, s.q, s.n, e[kVarX], f);
    push_power(pool, s.q, s.k, e[kVarK], f);
    terms.push_back(f.size() == 1 ? f[0] : pool.mul(std::move(f)));
  }
  if (terms.empty()) return pool.integer_i32(0);
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

ExprId qfrac_to_expr(ExprPool& pool, const QSymbols& s, const QFrac& f) {
  const ExprId num = zpoly_to_expr(pool, s, f.num);
  if (f.den.is_one()) return num;
  return pool.mul({num, pool.pow(zpoly_to_expr(pool, s, f.den), pool.integer_i32(-1))});
}

}  // namespace quorvane::qholonomic
