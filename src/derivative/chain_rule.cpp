#include "derivative/chain_rule.hpp"

#include <algorithm>

#include <absl/container/inlined_vector.h>

#include "kernel/side_condition.hpp"
#include "primitive/registry.hpp"

namespace quorvane {

std::optional<Partials> registry_partials(Head head, std::string_view name, std::span<const ExprId> args,
                                          ExprPool& pool) {
  auto partials = builtin_registry().diff_forward_by_name(name, args, pool, head);
  if (!partials || partials->empty() || partials->size() != args.size()) return std::nullopt;
  for (const PartialFactors& factors : *partials)
    if (factors.empty()) return std::nullopt;
  return partials;
}

std::optional<ExprId> registry_chain_rule(Head head, std::string_view name, std::span<const ExprId> args,
                                          std::span<const ExprId> dus, ExprPool& pool) {
  auto partials = registry_partials(head, name, args, pool);
  if (!partials) return std::nullopt;
  // An argument that does not move contributes no term: its partial may be
  // undefined there (∂F(φ, m)/∂m has 1/m, yet F(y, 0) = y has derivative 1),
  // and 0 times it would make the whole derivative undefined.
  absl::InlinedVector<size_t, 4> moving;
  for (size_t i = 0; i < partials->size(); ++i)
    if (!is_zero_expr(dus[i], pool)) moving.push_back(i);
  if (moving.empty()) return pool.integer_i64(0);
  // The partial's factors and the argument's derivative, in one list on the
  // stack.
  auto term = [&](size_t i) {
    const PartialFactors& partial = (*partials)[i];
    absl::InlinedVector<ExprId, 8> factors(partial.begin(), partial.end());
    factors.push_back(dus[i]);
    return pool.mul_of(factors);
  };
  if (moving.size() == 1) return term(moving[0]);
  // The terms are made in the order the primitive made the partials, so the
  // sum's canonical order (by id) follows the primitive's formula.
  std::stable_sort(moving.begin(), moving.end(),
                   [&](size_t a, size_t b) { return (*partials)[a].back() < (*partials)[b].back(); });
  absl::InlinedVector<ExprId, 4> terms;
  for (size_t i : moving) terms.push_back(term(i));
  return pool.add_of(terms);
}

}  // namespace quorvane
