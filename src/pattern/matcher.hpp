#pragma once
// Patterns are pool expressions whose lowercase-named symbols are wildcards.
// The rule matcher compares operands in stored order; the search behind
// `match_pattern` also reorders sums and products near the top of the pattern.
#include <absl/container/flat_hash_map.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/pool.hpp"

namespace quorvane {

using Bindings = absl::flat_hash_map<std::string, ExprId>;

// Sums and products at this pattern depth or deeper are matched positionally.
inline constexpr uint32_t kAcMatchMaxDepth = 5;
// Alternatives (permutations, operand placements) one match may try before it
// gives up: the reordering search is factorial in the number of operands.
inline constexpr uint64_t kMaxMatchAlternatives = uint64_t(1) << 16;
// Reordering places one pattern operand per nested call; longer operand lists
// are matched in order so that the nesting stays shallow.
inline constexpr size_t kMaxReorderedOperands = 256;

// A non-empty name whose first character is lowercase in the Unicode sense.
bool is_wildcard_name(std::string_view name);
// Binds an unbound name; a bound name must already hold this id.
bool bind_wildcard(Bindings& b, const std::string& name, ExprId id);

std::optional<Bindings> match_rule_pattern(ExprId pattern, ExprId expr, Bindings bindings, const ExprPool& pool);
ExprId instantiate_pattern(ExprId rhs, const Bindings& bindings, ExprPool& pool);
// The most matches `find_all_matches` lists: one per occurrence of a matching
// node, so a small shared DAG can ask for far more than fit in memory.
inline constexpr uint64_t kMaxListedMatches = uint64_t(1) << 20;
struct TooManyMatches {
  uint64_t limit;
};
// Every match in pre-order, one per occurrence; polls the budget.
std::expected<std::vector<Bindings>, TooManyMatches> find_all_matches(ExprId pattern, ExprId expr, ExprPool& pool,
                                                                      bool wildcards);
std::optional<Bindings> match_pattern_at(ExprId pattern, ExprId expr, Bindings bindings, ExprPool& pool,
                                         uint32_t depth, bool wildcards);

}  // namespace quorvane
