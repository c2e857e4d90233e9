/*
 * Compares the table of exception classes with a handwritten list, position by position, and works
 * out the expected base of each entry from its class. The root has no base, two matrix-related
 * classes derive from MatrixError, and the rest derive directly from the root.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "errors/exception_class.hpp"

namespace quorvane::errors {
namespace {

TEST(ExceptionClasses, RegistrationOrderNamesAndBases) {
  const std::vector<std::string> expected = {
      "QuorvaneError", "ConversionError", "DomainError", "DiffError", "PoolError",
      "AssumptionError", "DepthLimitError", "IntegrationError", "SeriesError", "LimitError",
      "MatrixError", "EigenError", "LinearAlgebraError", "ModularError", "OdeError",
      "DaeError", "JitError", "SolverError", "HomotopyError", "CudaError",
      "IoError", "ParseError", "FactorError", "ResultantError", "SparseInterpError",
      "SparseGcdError", "RealRootError", "LatticeError", "PslqError", "CadError",
      "ValidatedError", "SosError", "SumError", "ProductError", "HolonomicError",
      "NumberTheoryError", "LinearRecurrenceError", "RsolveError", "DiophantineError",
      "ParamGroebnerError", "BudgetExceededError"};
  // The loop uses one index for both sequences, so their sizes must agree before it starts.
  ASSERT_EQ(kExceptionClasses.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const ExceptionClassInfo& info = kExceptionClasses[i];
    EXPECT_EQ(info.name, expected[i]);
    if (info.cls == ExceptionClass::QuorvaneError) {
      EXPECT_FALSE(info.base.has_value());  // derives from ValueError
    } else if (info.cls == ExceptionClass::EigenError ||
               info.cls == ExceptionClass::LinearAlgebraError) {
      // In the expected order MatrixError stands before both of these, just as the root stands
      // before everything else.
      EXPECT_EQ(info.base, ExceptionClass::MatrixError) << info.name;
    } else {
      EXPECT_EQ(info.base, ExceptionClass::QuorvaneError) << info.name;
    }
  }
  // The qualified name adds the module and a "Py" prefix that the name in the table does not have.
  EXPECT_EQ(qualified_type_name(ExceptionClass::EigenError), "quorvane.PyEigenError");
}

}  // namespace
}  // namespace quorvane::errors
