#include "ode_systems/sensitivity.hpp"

#include <fmt/format.h>

#include "budget/budget.hpp"
#include "derivative/diff.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

std::string name_or(const ExprPool& pool, ExprId id, std::string fallback) {
  if (auto* s = std::get_if<node::Symbol>(&pool.node(id))) return s->name;
  return fallback;
}

// Every symbol the system and the extra expressions mention.
std::vector<ExprId> roots_of(const Ode& ode, std::span<const ExprId> extra) {
  std::vector<ExprId> roots = ode.state_vars;
  roots.insert(roots.end(), ode.rhs.begin(), ode.rhs.end());
  roots.insert(roots.end(), ode.derivatives.begin(), ode.derivatives.end());
  for (const auto& [v, value] : ode.initial_conditions) {
    roots.push_back(v);
    roots.push_back(value);
  }
  roots.push_back(ode.time_var);
  roots.insert(roots.end(), extra.begin(), extra.end());
  return roots;
}

ExprId dot(std::span<const ExprId> a, std::span<const ExprId> b, ExprPool& pool) {
  std::vector<ExprId> terms;
  for (size_t k = 0; k < a.size(); ++k) terms.push_back(pool.mul({a[k], b[k]}));
  return terms.empty() ? pool.integer_i32(0) : pool.add(std::move(terms));
}

}  // namespace

std::expected<JacobianMatrix, OdeBuildError> ode_jacobian(std::span<const ExprId> f, std::span<const ExprId> x,
                                                          ExprPool& pool) {
  JacobianMatrix m{f.size(), x.size(), {}};
  m.entries.reserve(f.size() * x.size());
  for (ExprId fi : f)
    for (ExprId xj : x) {
      budget_poll();
      auto d = diff(fi, xj, pool);
      if (!d) return std::unexpected(OdeBuildError{OdeBuildError::Differentiation{d.error().message()}});
      m.entries.push_back(d->value);
    }
  return m;
}

std::expected<SensitivitySystem, OdeBuildError> sensitivity_system(const Ode& ode, std::span<const ExprId> params,
                                                                   ExprPool& pool) {
  const size_t n = ode.order(), p = params.size();
  auto jy = ode_jacobian(ode.rhs, ode.state_vars, pool);
  if (!jy) return std::unexpected(jy.error());
  auto jp = ode_jacobian(ode.rhs, params, pool);
  if (!jp) return std::unexpected(jp.error());
  NameGuard names(pool, roots_of(ode, params));
  SensitivitySystem out{ode, {params.begin(), params.end()}, {}, n, p};
  Ode& ext = out.extended_ode;
  for (size_t j = 0; j < p; ++j) {
    std::vector<ExprId> s;
    const std::string param = name_or(pool, params[j], fmt::format("p{}", j));
    for (size_t i = 0; i < n; ++i) {
      budget_poll();
      const std::string state = name_or(pool, ode.state_vars[i], fmt::format("y{}", i));
      s.push_back(names.fresh(fmt::format("dS_{}_{}", state, param), pool));
    }
    for (size_t i = 0; i < n; ++i) {
      budget_poll();
      const std::span<const ExprId> row(jy->entries.data() + i * n, n);
      const ExprId sum = pool.add({dot(row, s, pool), jp->at(i, j)});
      ext.state_vars.push_back(s[i]);
      ext.derivatives.push_back(pool.symbol(time_derivative_name(pool, s[i]), Domain::Real));
      ext.rhs.push_back(simplify(sum, pool).value);
    }
    out.sensitivities.push_back(std::move(s));
  }
  return out;
}

std::expected<AdjointSystem, OdeBuildError> adjoint_system(const Ode& ode, std::span<const ExprId> objective_grad,
                                                           ExprPool& pool) {
  const size_t n = ode.order();
  auto j = ode_jacobian(ode.rhs, ode.state_vars, pool);
  if (!j) return std::unexpected(j.error());
  NameGuard names(pool, roots_of(ode, objective_grad));
  AdjointSystem out;
  for (size_t i = 0; i < n; ++i) {
    budget_poll();
    out.costates.push_back(names.fresh("lambda_" + name_or(pool, ode.state_vars[i], fmt::format("y{}", i)), pool));
  }
  std::vector<ExprId> rhs;
  for (size_t i = 0; i < n; ++i) {
    budget_poll();
    std::vector<ExprId> column;  // column i of J is row i of its transpose
    for (size_t k = 0; k < n; ++k) column.push_back(j->at(k, i));
    rhs.push_back(simplify(pool.mul({pool.integer_i32(-1), dot(column, out.costates, pool)}), pool).value);
  }
  auto adj = ode_new(out.costates, std::move(rhs), ode.time_var, pool);
  if (!adj) return std::unexpected(adj.error());
  out.ode = std::move(*adj);
  for (size_t i = 0; i < std::min(n, objective_grad.size()); ++i) {
    out.initial.emplace_back(out.costates[i], objective_grad[i]);
    out.ode.initial_conditions.emplace_back(out.costates[i], objective_grad[i]);
  }
  return out;
}

}  // namespace quorvane
