#pragma once
// Small polynomial and expression helpers shared by the residue route over
// the real line, its closed-form builders and its enclosure check.
#include <optional>
#include <string>

#include "eval/evaluate.hpp"
#include "kernel/pi.hpp"
#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

bool is_even_poly(const QPoly& p);
// P(−x), trimmed.
QPoly reflect_poly(const QPoly& p);
// The coefficients at odd indices replaced by zero, trimmed.
QPoly even_part(const QPoly& p);
// simplify(pi · e).
ExprId times_pi(ExprId e, ExprPool& pool);
// Bindings of the constant symbols a closed form may hold (pi) to their
// double values.
F64Bindings constant_bindings(ExprPool& pool);
// e as a finite double with pi bound (functions through the primitive
// registry); none otherwise.
std::optional<double> eval_with_pi(ExprId e, ExprPool& pool);
// e as a real double: directly, or through complex arithmetic where its parts
// are complex but cancel (log(−2) − log(−1)); none otherwise.
std::optional<double> real_value_with_pi(ExprId e, ExprPool& pool);
// Shortest round-trip positional text of a double ("inf", "-inf" for infinities).
std::string f64_text(double d);
// An exact rational as "num/den", or the integer alone.
std::string rational_text(const mpq_class& q);

}  // namespace quorvane
