#pragma once
// An integrand f(x) dx written as h(t) dt under t = g(u), u = c1·x + c0 and g
// one of thirteen elementary generators: divide by dt/dx, replace the
// generator's primary function of u by its expression in t, write even powers
// of the partner function through the Pythagorean identity, pull the square
// part out of a remaining square root, and check h against f on the grid.
// Whatever cannot be written in t makes the kind not applicable.
#include <gmpxx.h>

#include <cstdint>
#include <optional>

#include "kernel/pool.hpp"

namespace quorvane {

// Numbered as the kinds of square_identity (kernel/term_builders.hpp).
enum class GeneratorKind : uint8_t { Tan, Cot, Sin, Csc, Cos, Sec, Tanh, Coth, Sinh, Csch, Cosh, Sech, Exp };

struct GeneratorReduction {
  enum class Status : uint8_t { Plain = 0, RootRewritten = 1, NotApplicable = 2 };
  Status status = Status::NotApplicable;
  // RootRewritten: the ratio of the rewritten root to the original, and the
  // square factor whose sign it follows.
  ExprId sign_ratio{};
  bool has_sign_base = false;
  ExprId sign_base{};
  ExprId reduced{};    // h(t)
  ExprId whole{};      // h(t) with its square root as it came (RootRewritten: before the square part came out)
  ExprId generator{};  // g(u), in x
};

// How the integrand is spelled once the primary function is replaced:
// as_given, or with integer powers of products distributed, so that the
// primary function written as t times its partner cancels against the
// partner's powers (cos u = t·sin u leaves sin u/(t·sin u) under t = cot u).
enum class ReductionSpelling : uint8_t { as_given, powers_distributed };

// fs: the form of the integrand that is rewritten; f: the integrand h is checked against.
GeneratorReduction reduce_under_generator(ExprId fs, ExprId f, ExprId x, ExprId u, const mpq_class& c1,
                                          GeneratorKind kind, ExprId t, ExprPool& pool,
                                          ReductionSpelling spelling = ReductionSpelling::as_given);

// a = +1: dt/dx = c1·g′(u); a = −1: its reciprocal dx/dt. c1 ≠ 0.
ExprId generator_derivative_factor(GeneratorKind kind, ExprId u, const mpq_class& c1, int32_t a, ExprPool& pool);

// g(u): a call of tan, sin, cos, tanh, sinh, cosh or exp, or the reciprocal of one.
ExprId generator_of(GeneratorKind kind, ExprId u, ExprPool& pool);

// The call whose zeros are the poles of g(u): cos u for tan and sec, sin u
// for cot and csc, sinh u for coth and csch; none where g has no pole.
std::optional<ExprId> generator_pole_call(GeneratorKind kind, ExprId u, ExprPool& pool);

// e written in t, where the kind's primary function is already replaced; none
// when x remains outside what the kind can express.
std::optional<ExprId> generator_rewrite(ExprId e, ExprId x, ExprId u, GeneratorKind kind, ExprId t, ExprPool& pool);

// e with every exp(a·x + b) whose slope is an integer multiple k of c1 written
// as exp(b − k·c0)·exp(u)^k.
ExprId rewrite_exp_powers(ExprId e, ExprId x, ExprId u, const mpq_class& c1, const mpq_class& c0, ExprPool& pool);

}  // namespace quorvane
