/*
 * Holds the refusal texts of the SMT-LIB export as rows picked by variant position, and binds them
 * to the class they are raised as.
 */
#pragma once
// Code table of the SMT-LIB export. Every refusal shares one code; the
// message and the remediation say which construct was refused.
#include "errors/coded_error.hpp"

namespace quorvane::errors {

// Since the code is the same throughout, row order alone decides which text an error gets, and it
// must follow the variants. Each message has exactly one slot, so coded() needs exactly one value:
// variant 3 with "x^y" gives "to_smtlib: unsupported power: x^y". Hints are copied unfilled, so a
// "{}" placed in one would appear literally.
inline constexpr CodeRow kSmtExportRows[] = {
    {"E-SMT-002", "to_smtlib: unsupported expression: {}", "the SMT-LIB fragment is polynomial (in)equalities over Int/Real symbols, boolean structure, quantifiers and Piecewise; rewrite the expression into that fragment, and use pool.rational(p, q) rather than a float literal"},
    {"E-SMT-002", "to_smtlib: unsupported domain: {}", "declare the symbol over Real, Integer, Positive, NonNegative or NonZero; complex-domain symbols have no SMT-LIB arithmetic sort"},
    {"E-SMT-002", "to_smtlib: unsupported function: {}", "only `abs` has an exact SMT-LIB rendering today; substitute or approximate transcendental heads before exporting, or keep the query in-tree (prove_nonneg / decide)"},
    {"E-SMT-002", "to_smtlib: unsupported power: {}", "use a non-negative integer exponent no larger than quorvane_core::logic::smtlib::MAX_POW_EXPANSION; SMT-LIB 2 has no portable `^`, so powers are expanded into products and the expansion is bounded"},
    {"E-SMT-002", "to_smtlib: unusable logic: {}", "pass logic=\"auto\" (the default) and let the emitter pick, or name a logic at least as strong as the formula needs"},
    {"E-SMT-002", "to_smtlib: symbol conflict: {}", "rename one of the symbols; SMT-LIB has one namespace, so two quorvane symbols that share a name but not a domain cannot both be declared"},
    {"E-SMT-002", "to_smtlib: not a formula: {}", "pass a predicate or quantified Expr; build one with pool.gt/le/… or quorvane.And/Or/Not"},
    {"E-SMT-002", "to_smtlib: script too large: {}", "split the formula into smaller queries or simplify it first; the script is capped so that a formula with heavily shared sub-expressions cannot produce an unbounded text"},
};
// These errors are raised as the root class, so a handler tells them apart from other root-class
// errors by code. first_variant stays 0, so the eight rows serve variants 0 to 7 and coded()
// refuses 8.
inline constexpr ErrorTable kSmtExportErrors{ExceptionClass::QuorvaneError, kSmtExportRows};

}  // namespace quorvane::errors
