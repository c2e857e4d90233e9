#pragma once
// Differential elimination of polynomial DAEs by prolongation: the equations
// are differentiated round by round, every jet a new indeterminate, and a
// Gröbner basis of everything collected decides consistency and saturation.
// The index-reduction driver tries Pantelides first and falls back to it.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ideal/failure.hpp"
#include "ideal/gbpoly.hpp"
#include "ode_systems/dae.hpp"

namespace quorvane {

struct RosenfeldGroebnerResult {
  Dae working_dae;
  std::optional<ideal::GroebnerBasis> final_basis;  // absent when inconsistent
  uint64_t prolongation_rounds = 0;
  bool consistent = true;
  bool truncated = false;
  std::vector<ExprId> variables;  // slot i of every exponent vector
};

struct DaeBuildError {
  struct Differentiation { std::string text; };
  struct NotPolynomial { std::string text; };
  struct EmptySystem {};
  // The basis engine stopped: a budget, a cancellation or one of its caps.
  struct Engine { ideal::GbFailure failure; };
  // The basis disagreed with the independent check (E-DAE-020).
  struct Verification { std::string text; };
  std::variant<Differentiation, NotPolynomial, EmptySystem, Engine, Verification> kind;

  std::string message() const;
  errors::CodedError coded() const;  // Verification only
};

// Most prolongation rounds a caller may ask for: every round differentiates
// the whole frontier and recomputes the basis.
inline constexpr uint64_t kMaxProlongRounds = 64;
inline constexpr uint64_t kDefaultProlongRounds = 8;

std::expected<RosenfeldGroebnerResult, DaeBuildError> rosenfeld_groebner(const Dae& dae, ExprPool& pool,
                                                                         ideal::MonomialOrder order,
                                                                         uint64_t max_rounds);

struct DaeIndexReduction {
  std::variant<PantelidesResult, RosenfeldGroebnerResult> result;
};

// Pantelides; when it finds no finite index (too high, or the equations are
// structurally singular) the elimination with the default round budget.
std::expected<DaeIndexReduction, DaeError> dae_index_reduce(const Dae& dae, ExprPool& pool,
                                                           ideal::MonomialOrder order);

// The time variable, each variable followed by its derivative, then every
// other symbol of the equations in pre-order; each once.
std::vector<ExprId> collect_ring_variables(const Dae& dae, const std::vector<ExprId>& equations,
                                           const ExprPool& pool);

}  // namespace quorvane
