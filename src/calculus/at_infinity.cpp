/*
 * Answers limit questions about named functions from a constant table. A lookup finds the row by
 * name, and the row's function for the requested direction builds the answer in the caller's pool.
 * No limit is computed: the result is whatever the row states.
 */
#include "calculus/at_infinity.hpp"

#include "kernel/pi.hpp"

namespace quorvane {

namespace {

using L = InfinityLimit;

// These builders share one signature so that the table can store them as function pointers. An
// ExprId has to be made in a pool, so a finite value is built on request and cannot sit in the
// constexpr rows.
L none(ExprPool&) { return {}; }
L pos_inf(ExprPool&) { return {L::Kind::PosInf, {}}; }
L neg_inf(ExprPool&) { return {L::Kind::NegInf, {}}; }
L zero(ExprPool& p) { return {L::Kind::Finite, p.integer_i32(0)}; }
L one(ExprPool& p) { return {L::Kind::Finite, p.integer_i32(1)}; }
L minus_one(ExprPool& p) { return {L::Kind::Finite, p.integer_i32(-1)}; }
L two(ExprPool& p) { return {L::Kind::Finite, p.integer_i32(2)}; }
L half(ExprPool& p) { return {L::Kind::Finite, p.rational_i32(1, 2)}; }
L minus_half(ExprPool& p) { return {L::Kind::Finite, p.rational_i32(-1, 2)}; }
L half_pi(ExprPool& p) {
  const ExprId h = p.rational_i32(1, 2);
  return {L::Kind::Finite, p.mul({h, pi_symbol(p)})};
}
L minus_half_pi(ExprPool& p) {
  const ExprId h = p.rational_i32(-1, 2);
  return {L::Kind::Finite, p.mul({h, pi_symbol(p)})};
}

// Functions absent here (gamma, Ei, Shi, Chi, tan, sec, ...) grow faster than
// any power or have poles arbitrarily far out.
constexpr AtInfinityRow kRows[] = {
    {"log", true, false, pos_inf, none},
    {"sqrt", true, false, pos_inf, none},
    {"cbrt", true, false, pos_inf, neg_inf},
    {"abs", true, false, pos_inf, pos_inf},
    {"sign", true, true, one, minus_one},
    {"floor", true, false, pos_inf, neg_inf},
    {"ceil", true, false, pos_inf, neg_inf},
    {"sin", true, true, none, none},
    {"cos", true, true, none, none},
    {"atan", true, true, half_pi, minus_half_pi},
    {"tanh", true, true, one, minus_one},
    {"asinh", true, false, pos_inf, neg_inf},
    {"acosh", true, false, pos_inf, none},
    {"erf", true, true, one, minus_one},
    {"erfc", true, true, zero, two},
    {"Si", true, true, half_pi, minus_half_pi},
    {"Ci", true, false, zero, none},
    {"fresnels", true, true, half, minus_half},
    {"fresnelc", true, true, half, minus_half},
    {"li", true, false, pos_inf, none},
    {"lambert_w", true, false, pos_inf, none},
    {"digamma", true, false, pos_inf, none},
    {"trigamma", true, false, zero, none},
    {"loggamma", true, false, pos_inf, none},
    {kLogGammaTail, true, false, zero, none},
    {kErfcTail, true, false, one, none},
    {kEiTail, true, false, one, one},
    {"bessel_j0", true, true, zero, zero},
    {"bessel_j1", true, true, zero, zero},
    {"heaviside", true, true, one, zero},
    {"Ei", false, false, pos_inf, zero},
    {"gamma", false, false, pos_inf, none},
    {"sinh", false, false, pos_inf, neg_inf},
    {"cosh", false, false, pos_inf, pos_inf},
    {"exp", false, false, pos_inf, zero},
};

}  // namespace

// The match is exact and the scan linear. The returned pointer refers to the static table, so it
// stays valid and must not be freed; null means the name has no row.
const AtInfinityRow* at_infinity_row(std::string_view name) {
  for (const AtInfinityRow& r : kRows)
    if (r.name == name) return &r;
  return nullptr;
}

// Kind None has two meanings here: the name has no row, or its row gives no limit in that
// direction, as for sin. Callers that must tell them apart need at_infinity_row. For "erf" with
// positive false, the row's at_neg yields the finite value -1.
InfinityLimit function_limit_at_infinity(std::string_view name, bool positive, ExprPool& pool) {
  const AtInfinityRow* r = at_infinity_row(name);
  if (!r) return {};
  return positive ? r->at_pos(pool) : r->at_neg(pool);
}

}  // namespace quorvane
