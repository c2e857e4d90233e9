#pragma once
// The answers and refusals of the integer equation solver. Every id is a node
// of the pool of the solved equation.
#include <string>
#include <variant>
#include <vector>

#include "errors/coded_error.hpp"
#include "kernel/expr.hpp"

namespace quorvane::solver {

// One integer family (x(t), y(t)) in the parameter t.
using Family = std::vector<ExprId>;

struct DiophantineOutcome {
  // Every integer solution lies on one of the families. The first family is
  // the primary one; a zero right-hand side P·u² = Q·v² with P, Q squares has
  // a second line (u = q·t, v = −p·t).
  struct ParametricLinear { std::vector<Family> families; ExprId parameter; };
  // Exactly the listed points, every sign included.
  struct Finite { std::vector<std::vector<ExprId>> points; };
  struct PellFundamental { ExprId d, x0, y0; };
  struct PellGeneralized { ExprId d, n, x0, y0, ux, uy; };
  // Proved: the equation has no integer solution.
  struct NoSolution {};
  std::variant<ParametricLinear, Finite, PellFundamental, PellGeneralized, NoSolution> value;
};

struct DiophantineError {
  enum class Kind : uint8_t { Other, NonIntegerCoefficients, Unsupported, NoSolution };
  Kind kind = Kind::Other;
  std::string text;  // Other, Unsupported

  static DiophantineError unsupported(std::string t) { return {Kind::Unsupported, std::move(t)}; }
  std::string to_string() const;
  errors::CodedError coded() const;
};

}  // namespace quorvane::solver
