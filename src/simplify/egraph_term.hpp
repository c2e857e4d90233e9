#pragma once
// Expressions as terms of the e-graph program's datatype, and back. Nodes the
// datatype cannot express travel as opaque names ("a0", "a1", …) that come
// back to the same ids.
#include <absl/container/flat_hash_map.h>

#include <optional>
#include <string>
#include <string_view>

#include "kernel/pool.hpp"

namespace quorvane {

struct EgraphTermContext {
  absl::flat_hash_map<ExprId, std::string> names;
  absl::flat_hash_map<std::string, ExprId> ids;
};

// An expression as program text: the bindings of its shared nodes, one
// "(let __sN term)" line each, to be read first, and the term of the root.
struct EgraphTerm {
  std::string bindings;
  std::string root;
};

// The text, each node that several others use written once; none when the
// expression's tree passes `max_tree_size` (expr_tree_size) or has an empty
// sum or product (no term).
std::optional<EgraphTerm> expr_to_term(EgraphTermContext& context, ExprId id, const ExprPool& pool,
                                       uint64_t max_tree_size);
// The expression of an extracted term; none when any part fails to read.
std::optional<ExprId> term_to_expr(std::string_view text, ExprPool& pool,
                                   const absl::flat_hash_map<std::string, ExprId>& ids);

}  // namespace quorvane
