#pragma once
// The Python objects of the simplifier: assumption contexts and user rewrite
// rules, and the argument conversions that the simplification functions use
// to read them. Both remember their pool object, so that a context or a rule
// can never be applied to the ids of another pool.
#include <utility>
#include <vector>

#include "bindings/args.hpp"
#include "bindings/registry.hpp"
#include "kernel/side_condition.hpp"

namespace quorvane::py {

PyObject* assumptions_type();   // borrowed; created on first use
PyObject* rewrite_rule_type();  // borrowed; created on first use

// The facts of an `Assumptions` argument that must belong to `pool_object`
// (PoolError otherwise); the argument error names the parameter.
std::vector<SideCondition> assumption_facts_arg(PyObject* pool_object, PyObject* o, std::string_view name);

// The (lhs, rhs) pairs of a sequence of `RewriteRule` objects, each made in `pool_object`.
std::vector<std::pair<ExprId, ExprId>> rewrite_rules_arg(PyObject* pool_object, PyObject* o, std::string_view name);

// make_rule(lhs, rhs) and match_pattern(pattern_expr, expr, *, wildcards=True).
PyObject* make_rule_fn(const CallArgs& a);
PyObject* match_pattern_fn(const CallArgs& a);

}  // namespace quorvane::py
