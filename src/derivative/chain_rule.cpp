#include "derivative/chain_rule.hpp"

#include <algorithm>

#include "primitive/registry.hpp"

namespace quorvane {

std::optional<Partials> registry_partials(std::string_view name, std::span<const ExprId> args, ExprPool& pool) {
  auto partials = builtin_registry().diff_forward_by_name(name, args, pool);
  if (!partials || partials->empty() || partials->size() != args.size()) return std::nullopt;
  for (const PartialFactors& factors : *partials)
    if (factors.empty()) return std::nullopt;
  return partials;
}

std::optional<ExprId> registry_chain_rule(std::string_view name, std::span<const ExprId> args,
                                          std::span<const ExprId> dus, ExprPool& pool) {
  auto partials = registry_partials(name, args, pool);
  if (!partials) return std::nullopt;
  auto term = [&](size_t i) {
    PartialFactors factors = std::move((*partials)[i]);
    factors.push_back(dus[i]);
    return pool.mul(std::move(factors));
  };
  if (partials->size() == 1) return term(0);
  // The terms are made in the order the primitive made the partials, so the
  // sum's canonical order (by id) follows the primitive's formula.
  std::vector<size_t> order(partials->size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return (*partials)[a].back() < (*partials)[b].back(); });
  std::vector<ExprId> terms;
  terms.reserve(order.size());
  for (size_t i : order) terms.push_back(term(i));
  return pool.add(std::move(terms));
}

}  // namespace quorvane
