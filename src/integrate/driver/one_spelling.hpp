#pragma once
// The last tidy of an answer: arguments of calls and bases of powers that are
// equal after expansion (asin(1 + 2x) and asin(−¼·(−4 − 8x)), left by
// different rules) are written one way, the shortest spelling among them.
#include "kernel/pool.hpp"
#include "kernel/step_log.hpp"

namespace quorvane {

// F with equal subterms brought to one spelling and simplified again; F itself
// when nothing was spelled two ways.
DerivedExpr one_spelling(ExprId F, ExprId x, ExprPool& pool);

}  // namespace quorvane
