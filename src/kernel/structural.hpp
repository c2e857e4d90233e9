#pragma once
// Structural queries: dependency on a sub-expression, the symbols of an
// expression, the positivity facts of symbol domains, and constant sub-trees
// read as exact numbers.
#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <optional>
#include <vector>

#include "kernel/pool.hpp"
#include "kernel/side_condition.hpp"

namespace quorvane {

// False when target occurs in expr through Add, Mul, Pow and Func nodes;
// every other node kind counts as free without being entered.
bool is_free_of(ExprId expr, ExprId target, const ExprPool& pool);
// The same walk with a caller-owned memo (answers at the target are not stored).
bool is_free_of_rec(ExprId node, ExprId target, const ExprPool& pool, absl::flat_hash_map<ExprId, bool>& memo);

// Inserts every Symbol reachable from expr, bound variables included.
void collect_symbols(ExprId expr, const ExprPool& pool, absl::flat_hash_set<ExprId>& set);
// Whether the imaginary unit occurs in expr (each shared node read once).
bool mentions_imaginary_unit(ExprId expr, const ExprPool& pool);

struct FactWalkState {
  std::vector<SideCondition> facts;
  ExprId current{};
  std::vector<ExprId> stack;
};
// Visits one node: records the facts a symbol's domain implies and pushes the
// children so that the caller, popping from the end, walks in pre-order.
void collect_positive_facts(const ExprPool& pool, ExprId node, FactWalkState& state);

// The value of an integer-constant tree of at most `depth` levels whose every
// intermediate fits in 64 bits (exponents 0..32).
std::optional<int64_t> expr_as_i64(ExprId expr, const ExprPool& pool, unsigned depth);
std::optional<mpq_class> expr_as_rational(ExprId expr, const ExprPool& pool);

// Tree size: a power counts size(base) + 2 + size(exponent); a sum, product
// or call the sum of (size(operand) + 1); every other node 0. Saturates
// instead of overflowing (a shared DAG can be exponentially large as a tree).
uint64_t expr_tree_size(ExprId e, const ExprPool& pool);

}  // namespace quorvane
