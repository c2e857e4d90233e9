#pragma once
// Walks of the transcendental solver: membership tests, collectors of
// transcendental calls of the variable, affine forms in the variable and in a
// placeholder, replacement of one node, exact constants, ratios and the
// polynomial of an expression in a placeholder. Nothing here simplifies; every
// walk but linear_in_var stops 256 levels below its start.
#include <gmpxx.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "kernel/pool.hpp"

namespace quorvane::solver {

inline constexpr uint64_t kMaxWalkDepth = 256;

struct HeadOccurrence {
  ExprId node;
  ExprId argument;
  uint8_t tag;  // trig kind (0 sin, 1 cos, 2 tan), or is_log for the exp/log collectors
};

struct AffineForm {
  ExprId coefficient;
  ExprId rest;
};

using CoefficientMap = std::map<uint32_t, mpq_class>;

bool is_zero_value(ExprId e, const ExprPool& pool);
bool is_one_value(ExprId e, const ExprPool& pool);
// Some proper descendant of e is target (too deep counts as found).
bool contains_subterm(ExprId e, ExprId target, const ExprPool& pool, uint64_t depth = 0);
bool depends_on(ExprId e, ExprId var, const ExprPool& pool, uint64_t depth = 0);
bool independent_of_var(ExprId e, ExprId var, ExprPool& pool);
bool is_transcendental_name(std::string_view name);

bool collect_trig_heads(ExprId e, ExprId var, const ExprPool& pool, uint64_t depth, std::vector<HeadOccurrence>& out);
bool collect_exp_heads(ExprId e, ExprId var, const ExprPool& pool, uint64_t depth, std::vector<HeadOccurrence>& out);
bool collect_exp_log_heads(ExprId e, ExprId var, const ExprPool& pool, uint64_t depth,
                           std::vector<HeadOccurrence>& out);

std::optional<ExprId> replace_subexpr(ExprId e, ExprId target, ExprId replacement, ExprPool& pool, uint64_t depth = 0);
std::optional<AffineForm> linear_in_var(ExprId e, ExprId var, ExprPool& pool);
std::optional<AffineForm> linear_in_placeholder(ExprId e, ExprId u, ExprPool& pool, uint64_t depth = 0);
ExprId sum_of_terms(std::vector<ExprId> terms, ExprPool& pool);
std::optional<mpq_class> eval_rational_constant(ExprId e, const ExprPool& pool);
std::optional<ExprId> rational_ratio(ExprId a, ExprId b, ExprId var, ExprPool& pool);
bool accumulate_polynomial(ExprId e, ExprId u, const mpq_class& q, const ExprPool& pool, uint64_t depth,
                           CoefficientMap& map);
std::optional<CoefficientMap> poly_map_mul(const CoefficientMap& a, const CoefficientMap& b);

}  // namespace quorvane::solver
