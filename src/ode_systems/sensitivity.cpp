/*
 * Derives new systems from an Ode by symbolic differentiation and checks each one before handing
 * it out. sensitivity_system and adjoint_system both start from ode_jacobian, make their new names
 * through one NameGuard, and assemble simplified right-hand sides. The verify functions then
 * compute the same quantities by another route, a directional derivative along a fresh symbol, and
 * compare the two by sampling. They share the caller's NameGuard, so their helper symbols cannot
 * clash with the states just created. The first failed differentiation or check is returned as the
 * error, and the partial result is dropped.
 */
#include "ode_systems/sensitivity.hpp"

#include <fmt/format.h>

#include "budget/budget.hpp"
#include "derivative/diff.hpp"
#include "kernel/display.hpp"
#include "kernel/subs.hpp"
#include "ode_systems/identity_sampling.hpp"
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
  // The derivative symbols are included so that a new state cannot take the name of one of them.
  roots.insert(roots.end(), ode.derivatives.begin(), ode.derivatives.end());
  for (const auto& [v, value] : ode.initial_conditions) {
    roots.push_back(v);
    roots.push_back(value);
  }
  roots.push_back(ode.time_var);
  roots.insert(roots.end(), extra.begin(), extra.end());
  return roots;
}

// The length of a decides the number of terms, so b must be at least as long. With no terms the
// result is the integer 0.
ExprId dot(std::span<const ExprId> a, std::span<const ExprId> b, ExprPool& pool) {
  std::vector<ExprId> terms;
  for (size_t k = 0; k < a.size(); ++k) terms.push_back(pool.mul({a[k], b[k]}));
  return terms.empty() ? pool.integer_i32(0) : pool.add(std::move(terms));
}

std::unexpected<OdeBuildError> diff_error(const DiffError& e) {
  return std::unexpected(OdeBuildError{OdeBuildError::Differentiation{e.message()}});
}

// The right-hand side of sensitivity S_ij, re-derived without the Jacobians:
// d/de f_i(y + e·S_j, p + e·unit_j) at e = 0, and compared with the built
// one at sample points: a difference proved non-zero there is a fault.
std::expected<void, OdeBuildError> verify_sensitivities(const SensitivitySystem& s, const Ode& ode,
                                                        NameGuard& names, ExprPool& pool) {
  const size_t n = s.original_dim;
  const ExprId e = names.fresh("__sens_e", pool);
  for (size_t j = 0; j < s.n_params; ++j) {
    SubsMap shift;
    for (size_t k = 0; k < n; ++k) shift[ode.state_vars[k]] = pool.add({ode.state_vars[k], pool.mul({e, s.sensitivities[j][k]})});
    // A parameter may itself be a state. Its entry then exists already, and e is added to the
    // shifted value instead of replacing it.
    auto [it, fresh] = shift.try_emplace(s.params[j], ExprId{});
    it->second = fresh ? pool.add({s.params[j], e}) : pool.add({it->second, e});
    SubsMap at_zero{{e, pool.integer_i32(0)}};
    for (size_t i = 0; i < n; ++i) {
      budget_poll();
      // Differentiation has to come before e is set to 0, since the substitution would erase the
      // dependence being measured.
      auto d = diff(subs(ode.rhs[i], shift, pool), e, pool);
      if (!d) return diff_error(d.error());
      // The extended list holds the n original equations first, then n for each parameter. With n
      // = 2, parameter j = 1 and state i = 0, the index is 4.
      const ExprId built = s.extended_ode.rhs[n * (j + 1) + i];
      const ExprId gap = pool.add({built, pool.mul({pool.integer_i32(-1), subs(d->value, at_zero, pool)})});
      if (refuted_by_sampling(gap, pool))
        return std::unexpected(OdeBuildError{OdeBuildError::Verification{
            fmt::format("sensitivity equation of {} differs from d/d{} of {}", message_text(pool, s.sensitivities[j][i]),
                        message_text(pool, s.params[j]), message_text(pool, ode.rhs[i]))}});
    }
  }
  return {};
}

// The adjoint right-hand sides against the pairing that defines them: for
// fresh directions w, sum_i rhs_i·w_i = -d/de sum_k lambda_k·f_k(y + e·w) at e = 0.
std::expected<void, OdeBuildError> verify_adjoint(const AdjointSystem& a, const Ode& ode, NameGuard& names,
                                                  ExprPool& pool) {
  const size_t n = ode.order();
  if (n == 0) return {};
  const ExprId e = names.fresh("__adj_e", pool);
  std::vector<ExprId> w;
  SubsMap shift;
  for (size_t k = 0; k < n; ++k) {
    w.push_back(names.fresh(fmt::format("__adj_w{}", k), pool));
    shift[ode.state_vars[k]] = pool.add({ode.state_vars[k], pool.mul({e, w[k]})});
  }
  std::vector<ExprId> shifted;
  for (size_t k = 0; k < n; ++k) shifted.push_back(subs(ode.rhs[k], shift, pool));
  auto d = diff(dot(a.costates, shifted, pool), e, pool);
  if (!d) return diff_error(d.error());
  const ExprId pairing = subs(d->value, SubsMap{{e, pool.integer_i32(0)}}, pool);
  // The built right sides already carry the minus sign and pairing does not, so the two are added
  // and cancel when they agree.
  const ExprId gap = pool.add({dot(a.ode.rhs, w, pool), pairing});
  if (refuted_by_sampling(gap, pool))
    return std::unexpected(OdeBuildError{OdeBuildError::Verification{"adjoint equations differ from -J^T lambda"}});
  return {};
}

}  // namespace

std::expected<JacobianMatrix, OdeBuildError> ode_jacobian(std::span<const ExprId> f, std::span<const ExprId> x,
                                                          ExprPool& pool) {
  JacobianMatrix m{f.size(), x.size(), {}};
  m.entries.reserve(f.size() * x.size());
  // Functions outside and variables inside give the row-major order that JacobianMatrix::at relies
  // on.
  for (ExprId fi : f)
    for (ExprId xj : x) {
      budget_poll();
      auto d = diff(fi, xj, pool);
      if (!d) return diff_error(d.error());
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
  // The extended system starts as a copy of ode, which puts the original states and equations in
  // the first n places.
  SensitivitySystem out{ode, {params.begin(), params.end()}, {}, n, p};
  Ode& ext = out.extended_ode;
  for (size_t j = 0; j < p; ++j) {
    std::vector<ExprId> s;
    const std::string param = name_or(pool, params[j], fmt::format("p{}", j));
    // All n names for this parameter must exist before the next loop, because each equation there
    // may refer to each of them.
    for (size_t i = 0; i < n; ++i) {
      budget_poll();
      const std::string state = name_or(pool, ode.state_vars[i], fmt::format("y{}", i));
      s.push_back(names.fresh(fmt::format("dS_{}_{}", state, param), pool));
    }
    for (size_t i = 0; i < n; ++i) {
      budget_poll();
      const std::span<const ExprId> row(jy->entries.data() + i * n, n);
      // Chain rule: row i of the state Jacobian times the sensitivities, plus the direct
      // derivative by the parameter. For x' = -p·x this gives S' = -p·S - x.
      const ExprId sum = pool.add({dot(row, s, pool), jp->at(i, j)});
      ext.state_vars.push_back(s[i]);
      ext.derivatives.push_back(pool.symbol(time_derivative_name(pool, s[i]), Domain::Real));
      ext.rhs.push_back(simplify(sum, pool).value);
    }
    out.sensitivities.push_back(std::move(s));
  }
  if (auto v = verify_sensitivities(out, ode, names, pool); !v) return std::unexpected(v.error());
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
    // For f = (y0·y1, y1), column 1 of J is (y0, 1), so the second equation is lambda1' =
    // -(y0·lambda0 + lambda1).
    rhs.push_back(simplify(pool.mul({pool.integer_i32(-1), dot(column, out.costates, pool)}), pool).value);
  }
  // The costates are passed as a copy, because out.costates is still read below and by the check.
  auto adj = ode_new(out.costates, std::move(rhs), ode.time_var, pool);
  if (!adj) return std::unexpected(adj.error());
  out.ode = std::move(*adj);
  // A gradient shorter than the state list sets conditions for the leading costates alone, and
  // surplus entries are ignored.
  for (size_t i = 0; i < std::min(n, objective_grad.size()); ++i) {
    out.initial.emplace_back(out.costates[i], objective_grad[i]);
    out.ode.initial_conditions.emplace_back(out.costates[i], objective_grad[i]);
  }
  if (auto v = verify_adjoint(out, ode, names, pool); !v) return std::unexpected(v.error());
  return out;
}

}  // namespace quorvane
