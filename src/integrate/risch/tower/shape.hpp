#pragma once
// The routing tests of the tower integrator: syntactic looks at an integrand
// (nothing is simplified, expanded or differentiated; each node is looked at
// once per question) that say whether the
// driver should try the Risch stage first. A plain exp(a·x + b), log(x) or
// x·exp(x) is left to the rule table.
#include <cstdint>
#include <optional>
#include <vector>

#include "kernel/pool.hpp"

namespace quorvane {

// The degree of e as a polynomial in x with x-free coefficients (x^n needs
// an Integer exponent below 2^32; a power of another base counts only when
// free of x).
std::optional<uint32_t> poly_degree_in_var(ExprId e, ExprId x, ExprPool& pool);
// (φ_1·…·φ_m)^n as [φ_1^n, …, φ_m^n] for an integer n.
std::optional<std::vector<ExprId>> distribute_integer_power(ExprId e, ExprPool& pool);
// A sqrt call of something depending on x, or a Rational power of such a
// base, reached through sums, products and power bases (other calls are not
// entered).
bool has_var_radical(ExprId e, ExprId x, ExprPool& pool);

// An exponential of a non-linear argument; a linear one times a polynomial of
// degree two, or of degree one other than x itself, times a negative power or
// a radical.
bool has_exp_tower_shape(ExprId e, ExprId x, ExprPool& pool);
// A power of a logarithm with exponent at least two; a logarithm times
// another factor that depends on x.
bool has_log_tower_shape(ExprId e, ExprId x, ExprPool& pool);

// Whether a generator sits inside another generator's argument.
bool has_nested_generators(ExprId f, ExprId x, const ExprPool& pool);
// Whether a sum holding a generator is raised to a negative integer power.
bool has_generator_in_denominator(ExprId f, ExprId x, const ExprPool& pool);

// The driver's test for the Risch stage: one of the two shapes, one radical
// whose radicand holds a generator, or both an exponential and a logarithmic
// generator.
bool is_risch_tower_integrand(ExprId f, ExprId x, ExprPool& pool);

}  // namespace quorvane
