#pragma once
// Explicit first-order systems d(state)/dt = rhs(t, state) over a caller's
// pool, the discrete events of hybrid systems, and their text forms.
#include <absl/container/flat_hash_set.h>

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "errors/coded_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

struct Ode {
  std::vector<ExprId> state_vars;
  std::vector<ExprId> derivatives;  // "d{name}/dt" per state variable
  std::vector<ExprId> rhs;
  std::vector<std::pair<ExprId, ExprId>> initial_conditions;
  ExprId time_var;

  size_t order() const { return state_vars.size(); }
};

struct OdeBuildError {
  struct CountMismatch {};
  struct NotFirstOrder {};
  struct Differentiation { std::string text; };
  // A derived system disagreed with its independent re-derivation.
  struct Verification { std::string text; };
  std::variant<CountMismatch, NotFirstOrder, Differentiation, Verification> kind;

  errors::CodedError coded() const;
};

std::expected<Ode, OdeBuildError> ode_new(std::vector<ExprId> state_vars, std::vector<ExprId> rhs, ExprId time_var,
                                          ExprPool& pool);
Ode ode_with_ic(Ode ode, ExprId var, ExprId value);
Ode ode_simplify_rhs(const Ode& ode, ExprPool& pool);
bool ode_is_autonomous(const Ode& ode, const ExprPool& pool);
// d^order(var)/dt^order = rhs as a first-order system in var, var_1, ...
std::expected<Ode, OdeBuildError> lower_to_first_order(ExprId var, ExprId rhs, uint64_t order, ExprId time_var,
                                                       ExprPool& pool);
// "  dx/dt = rhs" per state, then "  x(0) = value" per initial condition.
std::string ode_ic_lines(const Ode& ode, const ExprPool& pool);

// Most state variables a lowering may create: each needs its own symbol.
inline constexpr uint64_t kMaxLoweringOrder = uint64_t(1) << 20;

struct Event {
  std::string name;
  std::vector<std::pair<ExprId, ExprId>> reset;
  ExprId condition;
  int8_t direction = 0;  // 1 rising only, -1 falling only, 0 either

  std::string describe(const ExprPool& pool) const;
};

struct HybridOde {
  Ode ode;
  std::vector<Event> events;

  HybridOde add_event(Event e) const;
  std::vector<ExprId> guards() const;
  std::string describe(const ExprPool& pool) const;
};

// A fresh Real symbol whose name no symbol reachable from `taken` uses; the
// name is `wanted` when free, else `wanted` with "_1", "_2", ... appended.
class NameGuard {
 public:
  NameGuard(const ExprPool& pool, std::span<const ExprId> roots);
  ExprId fresh(std::string wanted, ExprPool& pool);

 private:
  absl::flat_hash_set<std::string> taken_;  // hashed: a lowering asks for up to 2^20 names
};

}  // namespace quorvane
