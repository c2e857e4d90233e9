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

// The term text, or none when it would pass `max_bytes` (a shared DAG is
// written out as its tree).
std::optional<std::string> expr_to_term(EgraphTermContext& context, ExprId id, const ExprPool& pool,
                                        size_t max_bytes);
// The expression of an extracted term; none when any part fails to read.
std::optional<ExprId> term_to_expr(std::string_view text, ExprPool& pool,
                                   const absl::flat_hash_map<std::string, ExprId>& ids);

}  // namespace quorvane
