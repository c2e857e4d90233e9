#pragma once
// The records every strategy of the scalar ODE solver shares: the problem
// (equation = 0 in x, the unknown y and the symbols of its derivatives), one
// solution with the record of how it was checked, and the solver's error.
#include <cstdint>
#include <exception>
#include <expected>
#include <string>
#include <vector>

#include "errors/coded_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane::ode {

struct DsolveProblem {
  std::vector<ExprId> derivs;  // derivs[k] stands for the derivative of order k + 1
  ExprId x;
  ExprId y;
  ExprId equation;  // read as equation = 0
};

// How a returned solution was checked against the equation: the residual
// simplified to 0, or it was enclosed in balls narrower than 2^-150 around 0
// at every listed abscissa (each with the constants at several values).
struct Verification {
  enum class Kind : uint8_t { Exact, Numeric } kind = Kind::Exact;
  std::vector<mpq_class> points;  // the abscissae of a numeric check
};

struct DsolveSolution {
  ExprId y_of_x;
  std::vector<ExprId> constants;  // in order of creation
  std::string method;
  Verification verification;
};

struct DsolveError {
  enum class Kind : uint8_t { UnsupportedOde = 0, VerificationFailed = 1, Differentiation = 2 };
  Kind kind = Kind::UnsupportedOde;
  std::string text;

  static DsolveError unsupported(std::string t) { return {Kind::UnsupportedOde, std::move(t)}; }
  static DsolveError rejected(std::string t) { return {Kind::VerificationFailed, std::move(t)}; }
  static DsolveError differentiation(std::string t) { return {Kind::Differentiation, std::move(t)}; }

  std::string message() const;
  errors::CodedError coded() const;
};

// A budget stop or cancellation reported by a library the solver calls (the
// integrator returns it as a marked error): it unwinds the whole call and is
// raised as that budget error, never as "unsupported". Stops met by the
// solver's own polls unwind as BudgetExhausted.
struct BudgetStop : std::exception {
  errors::CodedError coded;
  explicit BudgetStop(errors::CodedError c) : coded(std::move(c)) {}
  const char* what() const noexcept override { return "budget stop"; }
};

template <class T>
using DsolveResult = std::expected<T, DsolveError>;

// Largest order, and largest degree of a characteristic polynomial or of a
// polynomial factor of a right-hand side, the solver works on.
inline constexpr size_t kMaxOdeOrder = 24;
inline constexpr int64_t kMaxRhsDegree = 256;

}  // namespace quorvane::ode
