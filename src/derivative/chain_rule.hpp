#pragma once
// The chain rule for the registry's functions, in one place for diff,
// diff_forward and grad: a primitive answers only its partial derivatives
// ∂f/∂u_i; the derivative engines supply the du_i (or the adjoint).
#include <optional>
#include <span>
#include <string_view>

#include "kernel/pool.hpp"
#include "primitive/primitive.hpp"

namespace quorvane {

// ∂f/∂u_i of name(args), one per argument; none when the registry has no
// derivative of that function with this many arguments. `head` is the call's
// Head as the pool noted it (Unknown when there is no call node to read it
// from): the registry finds the primitive of a built-in by it.
std::optional<Partials> registry_partials(Head head, std::string_view name, std::span<const ExprId> args,
                                          ExprPool& pool);

// Σ ∂f/∂u_i · du_i (a single product for one argument); none as above.
std::optional<ExprId> registry_chain_rule(Head head, std::string_view name, std::span<const ExprId> args,
                                          std::span<const ExprId> dus, ExprPool& pool);

}  // namespace quorvane
