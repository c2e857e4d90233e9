#pragma once
// The two solving routes of consistent initialisation, shared with its driver
// only: exactly by the polynomial solver, or by Gauss–Newton.
#include <absl/container/flat_hash_map.h>

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "ode_systems/consistent_init.hpp"

namespace quorvane::dae_init {

using Kind = DaeInitError::Kind;
using Fail = std::unexpected<DaeInitError>;
using Values = std::vector<ExprId>;  // one per free unknown

inline constexpr uint32_t kBallPrec = 128;
// Residuals a Newton solution may keep, relative to 1 + the largest value.
inline constexpr double kResidualTol = 1e-9;

inline Fail fail(Kind k, std::vector<std::string> slots = {}) { return Fail(DaeInitError{k, std::move(slots)}); }
std::string names_of(const ExprPool& pool, const std::vector<ExprId>& ids);

struct Problem {
  std::vector<ExprId> equations;  // after substituting t0 and the fixed values
  std::vector<ExprId> free;       // the unknowns to solve for
  absl::flat_hash_map<ExprId, double> guesses;
};

// Exactly, when every equation is a polynomial over Q in the free unknowns
// and in constants such as sin(t0). Absent when the route does not apply
// (not polynomial, roots beyond closed forms, a condition on the constants
// the zero test cannot decide): Newton takes over.
std::optional<std::expected<Values, DaeInitError>> solve_exactly(const Problem& p, ExprPool& pool);

// Damped Gauss–Newton from the start values (0 where none is given). The
// answer must have small residuals and a Jacobian of full column rank: a
// rank-deficient one leaves a family of solutions, not one.
std::expected<Values, DaeInitError> solve_by_newton(const Problem& p, ExprPool& pool);

}  // namespace quorvane::dae_init
