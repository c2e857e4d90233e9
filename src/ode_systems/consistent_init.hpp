#pragma once
// Consistent initial values of a DAE: every equation of the index-reduced
// system, the differentiated (hidden) constraints included, made to hold at
// t0. The caller fixes some symbols and may give start values for others;
// the rest are solved for, exactly by a lex Gröbner basis where the equations
// are polynomial, else by Gauss–Newton from the start values. Every equation
// is re-checked at the returned values before they leave.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "errors/coded_error.hpp"
#include "ode_systems/dae.hpp"

namespace quorvane {

struct DaeStartValue {
  ExprId var;
  ExprId value;  // a number: integer, rational or finite float
  bool fixed;    // false: only a start value (it picks a root, or starts Newton)
};

struct DaeInitialValues {
  Dae reduced;                                    // the system the values satisfy
  std::vector<std::pair<ExprId, ExprId>> values;  // every variable and derivative jet, in system order
  bool exact = true;         // exactly verified; else every residual is within max_residual
  double max_residual = 0;   // rigorous bound of the largest residual (0 when exact)
};

struct DaeInitError {
  enum class Kind : uint8_t {
    IndexReduction,
    UnknownSymbol,
    NotANumber,
    MissingParameter,
    Inconsistent,
    Underdetermined,
    Ambiguous,
    NoConvergence,
    Verification,
    TooLarge,
  };
  Kind kind;
  std::vector<std::string> slots;

  errors::CodedError coded() const;
};

// Most unknowns (variables, jets and parameters) one initialisation takes on.
inline constexpr size_t kMaxInitUnknowns = 1024;

// A DAE without an index is reduced by `pantelides` first; one with an index
// is taken as reduced. Symbols other than the variables, the derivative jets
// and the time variable are parameters and need a value.
std::expected<DaeInitialValues, DaeInitError> dae_consistent_initial_values(const Dae& dae,
                                                                           std::span<const DaeStartValue> start,
                                                                           ExprId t0, ExprPool& pool);

}  // namespace quorvane
