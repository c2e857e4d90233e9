#pragma once
// q-hypergeometric summands F(n, k) = R(q, q^n, q^k)·z^k·w^n·q^(quadratic in n, k)
// ·Π (q^u; q^d)_v^e, read from pool expressions, or refused with the piece
// that falls outside the class.
#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kernel/pool.hpp"
#include "qholonomic/qerror.hpp"
#include "qholonomic/qpoly3.hpp"

namespace quorvane::qholonomic {

inline constexpr int64_t kMaxFormCoeff = int64_t(1) << 20;
inline constexpr int kMaxReadDepth = 64;

// a·n + b·k + c.
struct LinearForm {
  int64_t n = 0, k = 0, c = 0;
};

// (q^u; q^d)_v raised to e.
struct QPochFactor {
  LinearForm u;
  int64_t d = 1;
  LinearForm v;
  int32_t e = 1;
};

// Coefficients of k², n·k, n², k, n and 1.
struct QuadExponent {
  mpq_class a, b, c, d, e, f;
  bool is_zero() const { return a == 0 && b == 0 && c == 0 && d == 0 && e == 0 && f == 0; }
};

struct QTerm {
  QFrac rational = QFrac::integer(1);
  QFrac z = QFrac::integer(1);  // base of k, in Q(q)
  QFrac w = QFrac::integer(1);  // base of n, in Q(q)
  std::vector<QPochFactor> factors;
  QuadExponent quad;
};

struct QTermContext {
  const ExprPool& pool;
  ExprId q, n, k;
};

// Throws QHolonomicThrow on a refusal.
QTerm parse_q_term(const QTermContext& cx, ExprId e, int depth = 0);
std::optional<QFrac> parse_q_rational(const QTermContext& cx, ExprId e, int depth = 0);
std::optional<LinearForm> parse_linear_form(const QTermContext& cx, ExprId e);
std::optional<QuadExponent> parse_quadratic_exponent(const QTermContext& cx, ExprId e, int depth = 0);

// x^e in Q(q); absent for a zero base or |e| above `limit`.
std::optional<QFrac> scalar_pow(const QFrac& x, int64_t e, int64_t limit);

// 1 - q^(a·n + b·k + c); refuses the zero form.
QFrac one_minus_q_form(const LinearForm& l);
// The integer form of a quotient exponent, or the refusal for a non-integral one.
LinearForm integral_linear_form(const mpq_class& kc, const mpq_class& nc, const mpq_class& c, const char* shift);

std::string rational_text(const mpq_class& v);

}  // namespace quorvane::qholonomic
