#pragma once
// Small structural questions the rules ask about nodes. Numbers are recognised
// by node kind, never by evaluation.
#include <optional>
#include <span>
#include <string_view>

#include "kernel/pool.hpp"
#include "kernel/side_condition.hpp"

namespace quorvane {

// The exact value of an Integer or Rational node.
std::optional<mpq_class> exact_value(const ExprPool& pool, ExprId id);
// The rules ask these of nearly every operand: they stay inline.
inline bool is_number(const ExprPool& pool, ExprId id) {  // Integer or Rational
  const NodeKind k = pool.kind(id);
  return k == NodeKind::Integer || k == NodeKind::Rational;
}
inline const mpz_class* integer_of(const ExprPool& pool, ExprId id) {
  if (const auto* i = std::get_if<node::Integer>(&pool.node(id))) return &i->value.inner;
  return nullptr;
}
// The sign of an Integer or Rational node, read without copying its value.
inline std::optional<int> number_sign(const ExprPool& pool, ExprId id) {
  const ExprData& n = pool.node(id);
  if (const auto* i = std::get_if<node::Integer>(&n)) return sgn(i->value.inner);
  if (const auto* q = std::get_if<node::Rational>(&n)) return sgn(q->value.inner);
  return std::nullopt;
}
// An Integer node of value v.
inline bool is_integer_value(const ExprPool& pool, ExprId id, int64_t v) {
  const mpz_class* z = integer_of(pool, id);
  if (!z) return false;
  // Read from the limbs: the rules ask this of every operand for 0, 1 and −1.
  const mpz_srcptr m = z->get_mpz_t();
  const uint64_t mag = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
  if (mag == 0) return m->_mp_size == 0;
  static_assert(sizeof(mp_limb_t) == sizeof(uint64_t));
  return m->_mp_size == (v < 0 ? -1 : 1) && m->_mp_d[0] == mag;
}
// A Pow whose base is Integer 0 and whose exponent is a negative Integer or Rational.
bool is_negative_power_of_zero(const ExprPool& pool, ExprId id);
// Adds NonZero(b) for a power b^e with a negative exact exponent, or for each
// such factor of a product: removing a term or factor that divides by b is
// valid only where b ≠ 0. Asked of every factor a zero annihilates, most of
// them neither: those are told apart here, inline.
void add_power_divisor_conditions(const ExprPool& pool, ExprId id, std::vector<SideCondition>& out);
inline void add_divisor_conditions(const ExprPool& pool, ExprId id, std::vector<SideCondition>& out) {
  const NodeKind k = pool.kind(id);
  if (k == NodeKind::Pow || k == NodeKind::Mul) add_power_divisor_conditions(pool, id, out);
}
// The argument of a one-argument call named `name`.
std::optional<ExprId> unary_call_arg(const ExprPool& pool, ExprId id, std::string_view name);
// The operands of a sum or product node (empty for anything else).
std::span<const ExprId> operands_of(const ExprPool& pool, ExprId id);

// The symbol ∞ is no ordinary positive number: ∞ − ∞, 0·∞, ∞/∞ and ∞^0 have no
// value, so rules that cancel or annihilate must leave anything holding it
// alone. log 0 and 0^(−k) count as mentions of ∞.
bool mentions_infinity(const ExprPool& pool, ExprId id);

}  // namespace quorvane
