#pragma once
// An expression as a polynomial c_0 + c_1·θ + … + c_n·θ^n over one tower
// generator θ, read structurally: nothing is expanded or simplified, terms
// are only added to the coefficient of their power (Integer 0 for a power
// that received none, else the pool's sum of 0 and its terms). A product
// whose integer powers of θ cancel goes whole into c_0, so a coefficient may
// still hold θ inside another factor.
#include <cstdint>
#include <optional>
#include <vector>

#include "kernel/pool.hpp"
#include "kernel/structural.hpp"

namespace quorvane {

// Whether s does not occur in e (sums, products, powers and call arguments
// are entered).
inline bool is_free_of_node(ExprId e, ExprId s, const ExprPool& pool) { return is_free_of(e, s, pool); }

// Whether e is an Integer node of value 1 (or 0): a test of the stored
// number, not of a particular node.
bool is_integer_one(ExprId e, const ExprPool& pool);
bool is_integer_zero(ExprId e, const ExprPool& pool);

// None when e is not a polynomial in θ with non-negative integer powers.
// Growing the list charges the budget; a stop, the cancel flag or more than
// the step cap of new entries throws BudgetExhausted.
std::optional<std::vector<ExprId>> theta_coefficients(ExprId e, ExprId theta, ExprPool& pool);

// Adds m·e into the list; false when e is no polynomial in θ or the
// recursion is deeper than `depth`.
bool accumulate_theta_coefficients(ExprId e, ExprId theta, std::vector<ExprId>& coefficients, ExprId m,
                                   unsigned depth, ExprPool& pool);

// Makes index k exist (Integer 0 entries appended).
void grow_theta_coefficients(std::vector<ExprId>& coefficients, uint64_t k, ExprPool& pool);

}  // namespace quorvane
