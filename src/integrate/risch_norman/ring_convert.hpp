#pragma once
// Expressions as elements of the integrator's ring: rational functions over
// its variables. Ring variables are recognised as nodes; an exponential that
// is not one is located in the lattice of exponential arguments and becomes a
// product of powers of the exponential generators.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "integrate/risch_norman/ring.hpp"

namespace quorvane {

// Levels below the converted root, and |n| of an integer power.
inline constexpr unsigned kRingMaxDepth = 256;
inline constexpr uint64_t kRingMaxExponent = 64;

// Why a node that is not a ring variable is none of: a number, a sum, a
// product, a power, a one-argument exp, and (when `log_allowed`) a
// one-argument log; "" when it is one of them. A symbol is named after
// `symbol_word`.
std::string ring_node_refusal(const ExprPool& pool, ExprId e, bool log_allowed, std::string_view symbol_word);

// A node of e more than kRingMaxDepth levels below it: e's own depth passes
// kRingMaxDepth + 1.
bool deeper_than_ring_cap(const ExprPool& pool, ExprId e);

// Each distinct node of e is converted once, however often it is shared.
NormanOr<RationalFunction> expr_to_ring(const NormanRing& ring, ExprId e, ExprPool& pool);
// exp(a) as Π θᵢ^qᵢ.
NormanOr<RationalFunction> exp_to_ring(const NormanRing& ring, ExprId a, ExprPool& pool);
NormanOr<RationalFunction> ring_pow(const NormanRing& ring, const RationalFunction& base, int64_t n);
NormanOr<RationalFunction> ring_from_poly(const std::vector<ExprId>& vars, MultiPoly p);
RationalFunction ring_one(const std::vector<ExprId>& vars);
// The monomial of coefficient 1 (trailing zero exponents dropped).
MultiPoly ring_monomial(const std::vector<ExprId>& vars, std::vector<uint32_t> exponents);

}  // namespace quorvane
