#pragma once
// The three answers of a Risch differential equation y' + f·y = g: a solution
// that passed an exact substitution check, a proof that none exists, or
// undecided with a reason. A give-up (cap, failed inverse, failed check) is
// always undecided, never "no solution": callers turn "no solution" into a
// non-elementary verdict.
#include <cstdint>
#include <string_view>
#include <variant>

#include "poly/qpoly.hpp"

namespace quorvane {

enum class AlgRdeError : uint8_t {
  MalformedInput = 0,
  ResidueSearchCap = 1,
  AnsatzSizeCap = 2,
  SubstitutionCheckFailed = 3,
  NoCompleteBound = 4,
  IrreducibilityUnproved = 5,
};

std::string_view alg_rde_error_text(AlgRdeError e);

struct RdeSolved {
  QPoly numerator;
  QPoly denominator;  // monic, coprime to the numerator; [1] for the zero solution
};
struct RdeNoSolution {};
struct RdeUndecided {
  AlgRdeError reason;
};

using RdeOutcome = std::variant<RdeSolved, RdeNoSolution, RdeUndecided>;

}  // namespace quorvane
