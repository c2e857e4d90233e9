#pragma once
// u^v with x in both u and v is exp(v·log u) by definition: the exponential
// the Risch stage decides (∫x^x·(1 + log x) dx = x^x). The driver rewrites a
// declined integrand so, and spells the answer's exponentials back as powers.
#include "kernel/pool.hpp"
#include "kernel/subs.hpp"

namespace quorvane {

// f with every such power as exp(v·log u); `back` maps each exponential made
// to the power it came from.
ExprId variable_powers_as_exp(ExprId f, ExprId x, ExprPool& pool, SubsMap& back);

}  // namespace quorvane
