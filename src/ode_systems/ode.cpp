/*
 * Builds first-order systems as lists of expression ids matched by index, and writes them and
 * their events out as text. lower_to_first_order ends in ode_new, which checks the list lengths
 * and makes the derivative symbols. The functions that change a system or add an event return a
 * changed copy and leave the caller's object as it was. The two searches through expression graphs
 * use an explicit stack and a set of seen nodes, so deep nesting does not use up the call stack
 * and a shared node is expanded once.
 */
#include "ode_systems/ode.hpp"

#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "budget/budget.hpp"
#include "derivative/diff.hpp"
#include "errors/analysis_codes.hpp"
#include "kernel/children.hpp"
#include "kernel/display.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

// The literals 2 and 3 are the positions of Differentiation and Verification in the variant, and
// the last line takes the position from index(). Reordering the alternatives would therefore
// change which code is reported.
errors::CodedError OdeBuildError::coded() const {
  if (auto* d = std::get_if<Differentiation>(&kind)) return errors::coded(errors::kOdeBuildErrors, 2, {d->text});
  if (auto* v = std::get_if<Verification>(&kind)) return errors::coded(errors::kOdeBuildErrors, 3, {v->text});
  return errors::coded(errors::kOdeBuildErrors, kind.index());
}

namespace {

ExprId real_symbol(std::string_view name, ExprPool& pool) { return pool.symbol(name, Domain::Real); }

std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

std::string symbol_name_or(const ExprPool& pool, ExprId id, std::string_view fallback) {
  if (auto* s = std::get_if<node::Symbol>(&pool.node(id))) return s->name;
  return std::string(fallback);
}

}  // namespace

std::expected<Ode, OdeBuildError> ode_new(std::vector<ExprId> state_vars, std::vector<ExprId> rhs, ExprId time_var,
                                          ExprPool& pool) {
  if (state_vars.size() != rhs.size()) return std::unexpected(OdeBuildError{OdeBuildError::CountMismatch{}});
  // The arguments are moved from here on, so the loop below reads ode.state_vars, not state_vars.
  Ode ode{std::move(state_vars), {}, std::move(rhs), {}, time_var};
  ode.derivatives.reserve(ode.state_vars.size());
  for (ExprId y : ode.state_vars) {
    budget_poll();
    ode.derivatives.push_back(real_symbol(time_derivative_name(pool, y), pool));
  }
  return ode;
}

Ode ode_with_ic(Ode ode, ExprId var, ExprId value) {
  ode.initial_conditions.emplace_back(var, value);
  return ode;
}

Ode ode_simplify_rhs(const Ode& ode, ExprPool& pool) {
  Ode out = ode;
  for (ExprId& r : out.rhs) {
    budget_poll();
    r = simplify(r, pool).value;
  }
  return out;
}

bool ode_is_autonomous(const Ode& ode, const ExprPool& pool) {
  // Time hidden inside conditions or bound forms does not count: only
  // operands of arithmetic and calls are searched.
  absl::flat_hash_set<ExprId> seen;
  std::vector<ExprId> stack(ode.rhs.begin(), ode.rhs.end());
  while (!stack.empty()) {
    budget_poll();
    const ExprId e = stack.back();
    stack.pop_back();
    // Ids are compared before the seen test, so the search ends at the first place where time
    // turns up.
    if (e == ode.time_var) return false;
    if (!seen.insert(e).second) continue;
    for_each_child(pool.node(e), Children::Operands, [&](ExprId c) { stack.push_back(c); });
  }
  return true;
}

// Each state is the derivative of the one before it, and the last one gets the given right side.
// For x with order 3 and right side r, the states are x, x_1, x_2 and the right sides x_1, x_2, r.
std::expected<Ode, OdeBuildError> lower_to_first_order(ExprId var, ExprId rhs, uint64_t order, ExprId time_var,
                                                       ExprPool& pool) {
  if (order == 0) return std::unexpected(OdeBuildError{OdeBuildError::NotFirstOrder{}});
  if (order == 1) return ode_new({var}, {rhs}, time_var, pool);
  if (order > kMaxLoweringOrder)
    throw std::length_error(fmt::format("order {} exceeds the lowering cap {}", order, kMaxLoweringOrder));
  const std::string base = symbol_name_or(pool, var, "x");
  const ExprId roots[] = {var, rhs, time_var};
  // The guard reads the right side too: if that already uses x_1, the second state becomes x_1_1
  // instead of capturing it.
  NameGuard names(pool, roots);
  std::vector<ExprId> states{real_symbol(base, pool)};
  for (uint64_t i = 1; i < order; ++i) {
    budget_poll();
    states.push_back(names.fresh(fmt::format("{}_{}", base, i), pool));
  }
  // Copies the states shifted by one, which has to happen before states is moved into ode_new.
  std::vector<ExprId> rhs_list(states.begin() + 1, states.end());
  rhs_list.push_back(rhs);
  return ode_new(std::move(states), std::move(rhs_list), time_var, pool);
}

std::string ode_ic_lines(const Ode& ode, const ExprPool& pool) {
  std::vector<std::string> lines;
  // The fields are public and may differ in length, so the shorter list sets the bound.
  const size_t n = std::min(ode.derivatives.size(), ode.rhs.size());
  for (size_t i = 0; i < n; ++i)
    lines.push_back(fmt::format("  {} = {}", plain_text(pool, ode.derivatives[i]), plain_text(pool, ode.rhs[i])));
  for (const auto& [var, value] : ode.initial_conditions)
    lines.push_back(fmt::format("  {}(0) = {}", plain_text(pool, var), plain_text(pool, value)));
  return joined(lines, "\n");
}

std::string Event::describe(const ExprPool& pool) const {
  // A direction other than 1 or -1 gets the two-way arrow.
  const char* arrow = direction == 1 ? "\u2191" : direction == -1 ? "\u2193" : "\u2195";
  std::vector<std::string> resets;
  for (const auto& [var, value] : reset)
    resets.push_back(fmt::format("{} := {}", plain_text(pool, var), plain_text(pool, value)));
  const std::string reset_text = resets.empty() ? "no reset" : joined(resets, ", ");
  return fmt::format("event '{}' {} [{}]: {}", name, arrow, plain_text(pool, condition), reset_text);
}

HybridOde HybridOde::add_event(Event e) const {
  HybridOde out = *this;
  out.events.push_back(std::move(e));
  return out;
}

// Entry i belongs to events[i], and equal conditions are kept as separate entries.
std::vector<ExprId> HybridOde::guards() const {
  std::vector<ExprId> out;
  for (const Event& e : events) out.push_back(e.condition);
  return out;
}

std::string HybridOde::describe(const ExprPool& pool) const {
  std::string text = "Continuous dynamics:\n" + ode_ic_lines(ode, pool);
  if (!events.empty()) {
    text += "\nEvents:";
    for (const Event& e : events) text += "\n  " + e.describe(pool);
  }
  return text;
}

// Walks all children, not just operands, so names inside conditions and bound forms are reserved
// as well. A symbol that the roots do not reach is not reserved, so callers must pass each
// expression the new names will meet.
NameGuard::NameGuard(const ExprPool& pool, std::span<const ExprId> roots) {
  absl::flat_hash_set<ExprId> seen;
  std::vector<ExprId> stack(roots.begin(), roots.end());
  while (!stack.empty()) {
    budget_poll();
    const ExprId e = stack.back();
    stack.pop_back();
    if (!seen.insert(e).second) continue;
    const ExprData& d = pool.node(e);
    if (auto* s = std::get_if<node::Symbol>(&d)) taken_.insert(s->name);
    for_each_child(d, Children::All, [&](ExprId c) { stack.push_back(c); });
  }
}

ExprId NameGuard::fresh(std::string wanted, ExprPool& pool) {
  std::string name = wanted;
  // The suffix goes on wanted, not on the last try: with s and s_1 taken, the result is s_2.
  for (uint64_t k = 1; taken_.contains(name); ++k) {
    budget_poll();
    name = fmt::format("{}_{}", wanted, k);
  }
  // Recording the name keeps later calls on the same guard from handing it out again.
  taken_.insert(name);
  return pool.symbol(name, Domain::Real);
}

}  // namespace quorvane
