#pragma once
// Implicit differential-algebraic systems g(t, x, x') = 0 and their structural
// index reduction by Pantelides' algorithm: the equations that a matching of
// equations to highest derivatives cannot cover are differentiated, and
// derivative jets are added, until every equation is matched.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "errors/coded_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

struct Dae {
  std::optional<uint64_t> index;  // the structural differentiation index, once computed
  std::vector<ExprId> equations;  // each g means g = 0
  std::vector<ExprId> variables;
  std::vector<ExprId> derivatives;  // derivatives[k] stands for d variables[k] / dt
  ExprId time_var;
};

struct DaeError {
  struct IndexTooHigh {};
  // No matching pairs every equation with an unknown of its own; `detail`
  // names the equation left over.
  struct StructurallyInconsistent { std::string detail; };
  struct Differentiation { std::string text; };
  // The fallback elimination failed its own check; raised with its code.
  struct Verification { errors::CodedError error; };
  std::variant<IndexTooHigh, StructurallyInconsistent, Differentiation, Verification> kind;

  std::string message() const;
  // E-DAE-001 with this message; the fallback's own code for Verification.
  errors::CodedError coded() const;
};

struct PantelidesResult {
  Dae dae;
  std::vector<uint64_t> differentiation_counts;  // per equation of dae
  uint64_t equations_added = 0;
};

// "  {equation} = 0" per equation, in order, joined with newlines.
std::string join_exprs_lines(const Dae& dae, const ExprPool& pool);

// Most times one equation may be differentiated.
inline constexpr uint64_t kMaxDaeDifferentiations = 10;

std::expected<PantelidesResult, DaeError> pantelides(const Dae& dae, ExprPool& pool);

// d g / dt with each symbol of `jets` followed by its derivative symbol:
// ∂g/∂t + Σ ∂g/∂v · v'. Each symbol contributes one term.
std::expected<ExprId, DaeError> dae_total_derivative(ExprId g, const std::vector<std::pair<ExprId, ExprId>>& jets,
                                                     ExprId time_var, ExprPool& pool);

}  // namespace quorvane
