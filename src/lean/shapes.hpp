#pragma once
// Structural recognisers of the expression shapes the Lean certificates know
// how to prove. They compare node ids and read numbers exactly; they never
// simplify and never compare values of different node kinds.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kernel/pool.hpp"
#include "kernel/side_condition.hpp"

namespace quorvane::lean {

std::optional<std::string> symbol_name(const ExprPool& pool, ExprId id);
std::vector<ExprId> factors_of(const ExprPool& pool, ExprId id);
// The symbols of the conditions when every one is Positive(symbol); absent otherwise.
std::optional<std::vector<ExprId>> positive_symbols(const ExprPool& pool, const std::vector<SideCondition>& conds);

bool is_number(const ExprPool& pool, ExprId id);
bool is_zero_value(const ExprPool& pool, ExprId id);
bool is_one_value(const ExprPool& pool, ExprId id);
bool is_integer_value(const ExprPool& pool, ExprId id, int64_t c);
bool is_positive_number(const ExprPool& pool, ExprId id);
// b^n with a word-size integer n.
std::optional<std::pair<ExprId, int64_t>> integer_power(const ExprPool& pool, ExprId id);
std::pair<ExprId, int64_t> split_integer_power(const ExprPool& pool, ExprId id);
// For a two-factor product with a number factor: (constant, other, constant is first).
std::optional<std::tuple<ExprId, ExprId, bool>> split_constant_factor(const ExprPool& pool, ExprId id);

std::optional<ExprId> reciprocal_base(const ExprPool& pool, ExprId id);
std::optional<ExprId> double_reciprocal_base(const ExprPool& pool, ExprId id);
std::optional<int64_t> var_power_1_to_64(const ExprPool& pool, ExprId id, ExprId x);
std::optional<int64_t> negative_var_power(const ExprPool& pool, ExprId id, ExprId x);
// A one-argument function whose argument is x; yields its head.
std::optional<Head> application_of_var(const ExprPool& pool, ExprId id, ExprId x);
// A one-argument function: (head, argument).
std::optional<std::pair<Head, ExprId>> unary_application(const ExprPool& pool, ExprId id);

// `target` strictly inside `id`.
bool occurs_in(const ExprPool& pool, ExprId id, ExprId target);
// The infinity symbol strictly inside, or `id` itself being it.
bool is_or_contains_infinity(const ExprPool& pool, ExprId id);

bool diff_chain_shape(const ExprPool& pool, ExprId id, ExprId x, bool allow_sqrt_log);
bool negative_power_shape(const ExprPool& pool, ExprId id, ExprId x, bool& seen);
bool diff_certificate_shape(const ExprPool& pool, ExprId id, ExprId x);

// The slope of a linear expression in x (a node id; the integer 1 is interned).
std::optional<ExprId> linear_coefficient(ExprPool& pool, ExprId id, ExprId x);
// (1 + x^2)^(-1): true when the stored terms are (1, x^2), false for (x^2, 1).
std::optional<bool> arctan_kernel(const ExprPool& pool, ExprId id, ExprId x);

}  // namespace quorvane::lean
