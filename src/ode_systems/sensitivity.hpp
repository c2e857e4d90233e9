#pragma once
// Symbolic derived systems of an Ode: the Jacobian of its right-hand sides,
// the forward sensitivity system and the adjoint (costate) system. New state
// names never capture a symbol the input already uses.
#include <expected>
#include <span>
#include <utility>
#include <vector>

#include "ode_systems/ode.hpp"

namespace quorvane {

// Row-major len(f) x len(x) matrix of d f_i / d x_j.
struct JacobianMatrix {
  size_t rows = 0, cols = 0;
  std::vector<ExprId> entries;
  ExprId at(size_t i, size_t j) const { return entries[i * cols + j]; }
};

std::expected<JacobianMatrix, OdeBuildError> ode_jacobian(std::span<const ExprId> f, std::span<const ExprId> x,
                                                          ExprPool& pool);

struct SensitivitySystem {
  Ode extended_ode;
  std::vector<ExprId> params;
  std::vector<std::vector<ExprId>> sensitivities;  // per parameter, one per state
  size_t original_dim = 0;
  size_t n_params = 0;
};

std::expected<SensitivitySystem, OdeBuildError> sensitivity_system(const Ode& ode, std::span<const ExprId> params,
                                                                   ExprPool& pool);

struct AdjointSystem {
  Ode ode;
  std::vector<ExprId> costates;
  std::vector<std::pair<ExprId, ExprId>> initial;
};

std::expected<AdjointSystem, OdeBuildError> adjoint_system(const Ode& ode, std::span<const ExprId> objective_grad,
                                                           ExprPool& pool);

}  // namespace quorvane
