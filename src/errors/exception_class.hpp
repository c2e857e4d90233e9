/*
 * Ties each exception class to its registered name and its base through one compile-time table
 * indexed by the enumerator's value. The enumeration, the rows and the array size therefore have
 * to change together. A compile-time check walks the rows and stops the build when their order
 * breaks either the lookup or the base-before-subclass rule. The lookup functions at the end
 * depend on that check and do no searching.
 */
#pragma once
// The module's 41 exception classes, in registration order, with the base of
// each. The binding layer creates the Python classes from this table; the
// enumerator value is the registration position.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::errors {

// The values are implicit and start at 0, so inserting or moving an enumerator shifts those after
// it, and the table rows must move the same way.
enum class ExceptionClass : std::uint8_t {
  QuorvaneError,
  ConversionError,
  DomainError,
  DiffError,
  PoolError,
  AssumptionError,
  DepthLimitError,
  IntegrationError,
  SeriesError,
  LimitError,
  MatrixError,
  EigenError,
  LinearAlgebraError,
  ModularError,
  OdeError,
  DaeError,
  JitError,
  SolverError,
  HomotopyError,
  CudaError,
  IoError,
  ParseError,
  FactorError,
  ResultantError,
  SparseInterpError,
  SparseGcdError,
  RealRootError,
  LatticeError,
  PslqError,
  CadError,
  ValidatedError,
  SosError,
  SumError,
  ProductError,
  HolonomicError,
  NumberTheoryError,
  LinearRecurrenceError,
  RsolveError,
  DiophantineError,
  ParamGroebnerError,
  BudgetExceededError,
};

struct ExceptionClassInfo {
  ExceptionClass cls;
  std::string_view name;               // the name registered on the module
  std::optional<ExceptionClass> base;  // absent: the host's ValueError
};

// The Python type of each class is named "quorvane.Py" + its registered name.
inline constexpr std::string_view kExceptionTypePrefix = "quorvane.Py";

inline constexpr std::array<ExceptionClassInfo, 41> kExceptionClasses = [] {
  using enum ExceptionClass;
  // Typed as the optional itself so that rows can name it directly as their base; QuorvaneError
  // alone has no base in the table.
  constexpr std::optional<ExceptionClass> root = QuorvaneError;
  return std::array<ExceptionClassInfo, 41>{{
      {QuorvaneError, "QuorvaneError", std::nullopt},
      {ConversionError, "ConversionError", root},
      {DomainError, "DomainError", root},
      {DiffError, "DiffError", root},
      {PoolError, "PoolError", root},
      {AssumptionError, "AssumptionError", root},
      {DepthLimitError, "DepthLimitError", root},
      {IntegrationError, "IntegrationError", root},
      {SeriesError, "SeriesError", root},
      {LimitError, "LimitError", root},
      {MatrixError, "MatrixError", root},
      {EigenError, "EigenError", MatrixError},
      {LinearAlgebraError, "LinearAlgebraError", MatrixError},
      {ModularError, "ModularError", root},
      {OdeError, "OdeError", root},
      {DaeError, "DaeError", root},
      {JitError, "JitError", root},
      {SolverError, "SolverError", root},
      {HomotopyError, "HomotopyError", root},
      {CudaError, "CudaError", root},
      {IoError, "IoError", root},
      {ParseError, "ParseError", root},
      {FactorError, "FactorError", root},
      {ResultantError, "ResultantError", root},
      {SparseInterpError, "SparseInterpError", root},
      {SparseGcdError, "SparseGcdError", root},
      {RealRootError, "RealRootError", root},
      {LatticeError, "LatticeError", root},
      {PslqError, "PslqError", root},
      {CadError, "CadError", root},
      {ValidatedError, "ValidatedError", root},
      {SosError, "SosError", root},
      {SumError, "SumError", root},
      {ProductError, "ProductError", root},
      {HolonomicError, "HolonomicError", root},
      {NumberTheoryError, "NumberTheoryError", root},
      {LinearRecurrenceError, "LinearRecurrenceError", root},
      {RsolveError, "RsolveError", root},
      {DiophantineError, "DiophantineError", root},
      {ParamGroebnerError, "ParamGroebnerError", root},
      {BudgetExceededError, "BudgetExceededError", root},
  }};
}();

// Lookup by enumerator relies on the rows following the enumeration, and
// class creation relies on every base being registered before its subclasses.
consteval bool exception_table_is_consistent() {
  for (std::size_t i = 0; i < kExceptionClasses.size(); ++i) {
    const auto& row = kExceptionClasses[i];
    // If the array has fewer rows than its declared size, the trailing ones are zero-initialized:
    // their cls is 0, which differs from their index, so they fail here.
    if (static_cast<std::size_t>(row.cls) != i) return false;
    // A base must sit at a strictly smaller index, which also rules out a class being its own base
    // and any cycle. EigenError is at 11 and its base MatrixError at 10, so it passes; swapping
    // the two in both lists would fail.
    if (row.base && static_cast<std::size_t>(*row.base) >= i) return false;
  }
  return true;
}
static_assert(exception_table_is_consistent());

// Constant-time and without a range check: cls must be one of the enumerators, not an arbitrary
// cast integer. The reference points into the static table, so it stays valid for the whole
// program.
constexpr const ExceptionClassInfo& exception_class_info(ExceptionClass cls) {
  return kExceptionClasses[static_cast<std::size_t>(cls)];
}

// For DiffError this yields "quorvane.PyDiffError".
inline std::string qualified_type_name(ExceptionClass cls) {
  return std::string(kExceptionTypePrefix).append(exception_class_info(cls).name);
}

}  // namespace quorvane::errors
