#include "calculus/at_infinity.hpp"

#include "kernel/pi.hpp"

namespace quorvane {

namespace {

using L = InfinityLimit;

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
    {"log", true, pos_inf, none},
    {"sqrt", true, pos_inf, none},
    {"cbrt", true, pos_inf, neg_inf},
    {"abs", true, pos_inf, pos_inf},
    {"sign", true, one, minus_one},
    {"floor", true, pos_inf, neg_inf},
    {"ceil", true, pos_inf, neg_inf},
    {"sin", true, none, none},
    {"cos", true, none, none},
    {"atan", true, half_pi, minus_half_pi},
    {"tanh", true, one, minus_one},
    {"asinh", true, pos_inf, neg_inf},
    {"acosh", true, pos_inf, none},
    {"erf", true, one, minus_one},
    {"erfc", true, zero, two},
    {"Si", true, half_pi, minus_half_pi},
    {"Ci", true, zero, none},
    {"fresnels", true, half, minus_half},
    {"fresnelc", true, half, minus_half},
    {"li", true, pos_inf, none},
    {"lambert_w", true, pos_inf, none},
    {"digamma", true, pos_inf, none},
    {"trigamma", true, zero, none},
    {"loggamma", true, pos_inf, none},
    {kLogGammaTail, true, zero, none},
    {"bessel_j0", true, zero, zero},
    {"bessel_j1", true, zero, zero},
    {"heaviside", true, one, zero},
    {"Ei", false, pos_inf, zero},
    {"gamma", false, pos_inf, none},
    {"sinh", false, pos_inf, neg_inf},
    {"cosh", false, pos_inf, pos_inf},
    {"exp", false, pos_inf, zero},
};

}  // namespace

const AtInfinityRow* at_infinity_row(std::string_view name) {
  for (const AtInfinityRow& r : kRows)
    if (r.name == name) return &r;
  return nullptr;
}

InfinityLimit function_limit_at_infinity(std::string_view name, bool positive, ExprPool& pool) {
  const AtInfinityRow* r = at_infinity_row(name);
  if (!r) return {};
  return positive ? r->at_pos(pool) : r->at_neg(pool);
}

}  // namespace quorvane
