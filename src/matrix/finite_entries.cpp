/*
 * Walks an expression with an explicit stack and stops at the first non-finite float or listed
 * symbol name. The matrix check runs that walk entry by entry, records the first hit and reports
 * true, which leaves the caller to choose its own error.
 */
#include "matrix/finite_entries.hpp"

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "kernel/children.hpp"
#include "matrix/zero_test.hpp"

namespace quorvane {

namespace {

constexpr std::array<std::string_view, 7> kNonFiniteNames = {"\u221e", "infinity", "inf", "zoo", "nan", "NaN", "oo"};

}  // namespace

bool holds_non_finite(const ExprPool& pool, ExprId id) {
  absl::flat_hash_set<ExprId> seen;
  std::vector<ExprId> stack{id};
  while (!stack.empty()) {
    const ExprId e = stack.back();
    stack.pop_back();
    // A node reached along several paths is expanded once, so the cost follows the number of
    // distinct nodes, not the number of paths to them.
    if (!seen.insert(e).second) continue;
    const ExprData& d = pool.node(e);
    if (const auto* f = std::get_if<node::Float>(&d)) {
      if (!mpfr_number_p(f->value.inner.get())) return true;
      continue;
    }
    if (const auto* s = std::get_if<node::Symbol>(&d)) {
      if (std::find(kNonFiniteNames.begin(), kNonFiniteNames.end(), s->name) != kNonFiniteNames.end()) return true;
      continue;
    }
    for_each_child(d, Children::Unbound, [&](ExprId c) { stack.push_back(c); });
  }
  return false;
}

bool records_non_finite_entry(const Matrix& m, const ExprPool& pool) {
  for (ExprId e : m.entries)
    if (holds_non_finite(pool, e)) {
      record_undecided_entry(pool, e, false);
      return true;
    }
  return false;
}

}  // namespace quorvane
