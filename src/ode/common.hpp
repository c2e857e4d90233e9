#pragma once
// The small operations every ODE strategy builds on: simplifying arithmetic,
// the zero and occurrence tests, derivatives and substitution in the solver's
// error convention, integration that must close (retried on rewritten forms of
// the integrand), the integrating-factor exponential and the namer of
// integration constants.
#include <set>
#include <string>
#include <vector>

#include "ode/dsolve_types.hpp"

namespace quorvane::ode {

// Names every generated symbol must avoid: those of the equation and those
// already handed out in this call.
struct ConstantNamer {
  std::set<std::string> names;
  uint64_t next = 1;
};

ExprId fresh_constant(ConstantNamer& namer, ExprPool& pool);
// A helper symbol "<stem>", or "<stem>_2", ... when the name is taken.
ExprId fresh_helper(ConstantNamer& namer, const std::string& stem, ExprPool& pool);

ExprId dsolve_simplify(ExprId e, ExprPool& pool);
ExprId dsolve_full_simplify(ExprId e, ExprPool& pool);
ExprId dsolve_add(std::vector<ExprId> terms, ExprPool& pool);
ExprId dsolve_mul(std::vector<ExprId> factors, ExprPool& pool);
ExprId dsolve_sub(ExprId a, ExprId b, ExprPool& pool);
ExprId dsolve_div(ExprId a, ExprId b, ExprPool& pool);
ExprId dsolve_neg(ExprId a, ExprPool& pool);
ExprId dsolve_pow(ExprId base, ExprId exp, ExprPool& pool);  // simplified
// e over one denominator reduced by the polynomial gcd in vars (other parts
// are opaque), simplified; e itself when it is no such quotient.
ExprId dsolve_cancel(ExprId e, std::vector<ExprId> vars, ExprPool& pool);
ExprId dsolve_subs_simplify(ExprId e, ExprId from, ExprId to, ExprPool& pool);
DsolveResult<ExprId> dsolve_diff(ExprId e, ExprId s, ExprPool& pool);

bool dsolve_is_zero(ExprId e, ExprPool& pool);
// t occurs strictly inside e (every node kind is looked into).
bool dsolve_contains(ExprId e, ExprId t, const ExprPool& pool);
// e is t or contains t.
bool depends_on(ExprId e, ExprId t, const ExprPool& pool);
bool contains_sin_or_cos(ExprId e, const ExprPool& pool);
// The operands of an Add (else e alone), the factors of a Mul (else e alone).
std::vector<ExprId> terms_of(ExprId e, const ExprPool& pool);
std::vector<ExprId> factors_of(ExprId e, const ExprPool& pool);
// The exact rational of an Integer or Rational node.
std::optional<mpq_class> rational_value(ExprId e, const ExprPool& pool);
// u as a·x + b with a ≠ 0 and a, b free of x (both simplified); none otherwise.
std::optional<std::pair<ExprId, ExprId>> affine_parts(ExprId u, ExprId x, ExprPool& pool);

ExprId distribute_integer_powers(ExprId e, ExprPool& pool);
std::vector<ExprId> dsolve_candidate_forms(ExprId e, ExprPool& pool);
ExprId dsolve_last_form(ExprId e, ExprPool& pool);
// An antiderivative in v of the first candidate (or rewritten form) the
// integrator closes. A budget stop inside the integrator unwinds as the
// budget error, never as "did not close".
DsolveResult<ExprId> integrate_closing(const std::vector<ExprId>& candidates, ExprId v, ExprPool& pool);
// exp(e) with logarithmic terms of e turned into powers.
ExprId exp_collecting_logs(ExprId e, ExprPool& pool);
// e with every exp(k·log u + r), k rational, written u^k·exp(r): the same
// function (powers take the principal branch), and for an integer k one with
// a real value at u < 0 too, where the logarithm has none.
ExprId exp_logs_as_powers(ExprId e, ExprPool& pool);

}  // namespace quorvane::ode
