#pragma once
// The values a parameter's declared domain admits, decided exactly: the one
// rule by which the definite integrator puts numbers in for parameters, in
// the numeric sweep for poles (as doubles) and in the enclosure check of a
// difference with parametric bounds (as exact numbers).
#include <gmpxx.h>

#include <optional>

#include "kernel/pool.hpp"

namespace quorvane {

// v when the declared domain of the symbol s admits it (positive, nonnegative,
// nonzero; any value for the other domains); an integer symbol takes v rounded
// to the nearest integer, halves away from zero. None when the domain excludes v.
std::optional<mpq_class> admitted_value(ExprId s, const mpq_class& v, const ExprPool& pool);

}  // namespace quorvane
