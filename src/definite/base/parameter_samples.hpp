#pragma once
// The values a parameter's declared domain admits, decided exactly: the one
// rule by which the definite integrator puts numbers in for parameters, in
// the numeric sweep for poles (as doubles), in the jump scans of an
// antiderivative with parameters and in the enclosure check of a parametric
// difference (as exact numbers).
#include <gmpxx.h>

#include <initializer_list>
#include <optional>
#include <vector>

#include "kernel/pool.hpp"
#include "kernel/subs.hpp"

namespace quorvane {

// v when the declared domain of the symbol s admits it (positive, nonnegative,
// nonzero; any value for the other domains); an integer symbol takes v rounded
// to the nearest integer, halves away from zero. None when the domain excludes v.
std::optional<mpq_class> admitted_value(ExprId s, const mpq_class& v, const ExprPool& pool);

// The symbols of the expressions other than x, pi and the imaginary unit, each
// once, in id order.
std::vector<ExprId> parameters_of(std::initializer_list<ExprId> exprs, ExprId x, ExprPool& pool);

// At most this many parameters are put in by instances.
inline constexpr size_t kMaxSampledParameters = 4;

// Three instances of the parameters, each at values its declared domain
// admits, both signs where it allows them; each parameter takes a different
// column of its values, so that no two share a value on every instance.
// Empty when there are no parameters or more than kMaxSampledParameters.
std::vector<SubsMap> parameter_instances(const std::vector<ExprId>& params, ExprPool& pool);

// More instances on a finer spread of admitted values, small and large, for
// an answer whose side conditions none of the three instances meets (a < π/8
// holds at none of them). Each parameter takes a different column again.
std::vector<SubsMap> wider_instances(const std::vector<ExprId>& params, ExprPool& pool);

}  // namespace quorvane
