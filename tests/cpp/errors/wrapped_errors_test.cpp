// The conversions that go beyond a row lookup.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/internal_error.hpp"
#include "errors/errors.hpp"

namespace quorvane::errors {
namespace {

struct IntegrationCase {
  std::size_t variant;
  std::string text;
  ExceptionClass cls;
  std::string code;
  std::string message;
  std::optional<std::string_view> hint;
};

// A budget failure arrives inside the text of variant 0, behind the marker "[[budget]]". The
// conversion drops the marker, switches the class to BudgetExceededError and takes code and hint
// from the bracketed budget code that follows. The message keeps that inner bracket but loses the
// words "not implemented".
TEST(WrappedErrors, IntegrationBudgetMarker) {
  // Hints are read from the tables by row, so rewording one does not break this test. Index 1 is
  // the row of E-BUDGET-002.
  const auto budget2 = kBudgetRows[1].remediation;
  const auto int1 = kIntegrationRows[0].remediation;
  const std::vector<IntegrationCase> cases = {
      {0, "[[budget]][E-BUDGET-002] budget exceeded: step limit 10 reached (10 steps taken)",
       ExceptionClass::BudgetExceededError, "E-BUDGET-002",
       "integrate: [E-BUDGET-002] budget exceeded: step limit 10 reached (10 steps taken)",
       budget2},
      {0, "[[budget]][E-BUDGET-003]", ExceptionClass::BudgetExceededError, "E-BUDGET-003",
       "integrate: [E-BUDGET-003]", kBudgetRows[2].remediation},
      // Marker without a full bracketed budget code: still a budget failure,
      // but coded as not implemented.
      {0, "[[budget]][E-BUDGET-004] x", ExceptionClass::BudgetExceededError, "E-INT-001",
       "integrate: [E-BUDGET-004] x", int1},
      {0, "[[budget]][E-BUDGET-001", ExceptionClass::BudgetExceededError, "E-INT-001",
       "integrate: [E-BUDGET-001", int1},
      {0, "[[budget]]", ExceptionClass::BudgetExceededError, "E-INT-001", "integrate: ", int1},
      {0, "[budget] x", ExceptionClass::IntegrationError, "E-INT-001",
       "integrate: not implemented: [budget] x", int1},
      // Only the not-implemented kind carries budget failures.
      {3, "[[budget]][E-BUDGET-001] x", ExceptionClass::IntegrationError, "E-INT-004",
       "integrate: no elementary antiderivative exists: [[budget]][E-BUDGET-001] x",
       kIntegrationRows[3].remediation},
  };
  for (const IntegrationCase& c : cases) {
    const CodedError e = coded_integration(c.variant, {c.text});
    EXPECT_EQ(e.cls, c.cls) << c.text;
    EXPECT_EQ(e.code, c.code) << c.text;
    EXPECT_EQ(e.message, c.message) << c.text;
    EXPECT_EQ(e.remediation, c.hint) << c.text;
  }
  // This variant takes no text, so no slot list is passed, and having no hint it stays a one-line
  // message.
  const CodedError div = coded_integration(1);
  EXPECT_EQ(div.cls, ExceptionClass::IntegrationError);
  EXPECT_EQ(div.full_message(), "[E-INT-002] integrate: division by zero");
  EXPECT_FALSE(div.remediation);
}

// Wrapping changes only the class to CadError. Code, message and hint remain those of the inner
// error.
TEST(WrappedErrors, CadKeepsTheWrappedCodeAndHint) {
  const CodedError root = cad_wrapping(coded(kRealRootErrors, 1));
  EXPECT_EQ(root.cls, ExceptionClass::CadError);
  EXPECT_EQ(root.code, "E-ROOT-002");
  EXPECT_EQ(root.remediation, kRealRootRows[1].remediation);
  EXPECT_EQ(root.message, "zero polynomial has infinitely many roots (E-ROOT-002)");

  // An inner error without a hint stays without one; no CAD hint is put in its place.
  const CodedError zero_den = cad_wrapping(coded(kConversionErrors, 6));
  EXPECT_EQ(zero_den.code, "E-POLY-007");
  EXPECT_FALSE(zero_den.remediation);

  // Variants 4 and 5 are coded from CAD's own table. Variant 4 uses the given text as the whole
  // message, variant 5 puts "CAD: " in front of it.
  const CodedError logic = coded(kCadErrors, 4, {"unbound variable y"});
  EXPECT_EQ(logic.full_message(), "[E-LOGIC-001] unbound variable y");
  const CodedError own = coded(kCadErrors, 5, {"three quantifiers"});
  EXPECT_EQ(own.cls, ExceptionClass::CadError);
  EXPECT_EQ(own.code, "E-CAD-001");
  EXPECT_EQ(own.message, "CAD: three quantifiers");
  EXPECT_TRUE(own.remediation);

  // The wrapping variants have no row of CAD's own, and CAD wraps only four areas.
  EXPECT_THROW(coded(kCadErrors, 0, {"x"}), InternalError);
  // Real root and conversion errors were accepted above, but a solver error is refused with an
  // InternalError.
  EXPECT_THROW(cad_wrapping(coded(kSolveErrors, 2)), InternalError);
}

TEST(WrappedErrors, SparseGcdAndHomotopyWrapping) {
  const CodedError interp = coded(kSparseInterpErrors, 3);
  // Unlike the CAD wrapping, this one replaces the code: E-INTERP-004 becomes E-INTERP-011, with
  // the hint of that row. Only the inner message survives, after "interpolation step failed: ".
  const CodedError gcd = sparse_gcd_wrapping(interp);
  EXPECT_EQ(gcd.cls, ExceptionClass::SparseGcdError);
  EXPECT_EQ(gcd.code, "E-INTERP-011");
  EXPECT_EQ(gcd.message,
            "interpolation step failed: Vandermonde system is singular; try a different seed or "
            "a larger prime");
  EXPECT_EQ(gcd.remediation, kSparseGcdRows[1].remediation);
  EXPECT_THROW(sparse_gcd_wrapping(coded(kModularErrors, 2)), InternalError);

  // The homotopy variant that wraps a solver error is not HomotopyError's to raise.
  EXPECT_THROW(coded(kHomotopyErrors, 0), InternalError);
  // Variant 0 has no row, so variant numbers run one ahead of the rows: variant 2 is the second
  // homotopy row, 003, and not 004.
  EXPECT_EQ(coded(kHomotopyErrors, 2).code, "E-HOMOTOPY-003");
  EXPECT_EQ(coded(kSolveErrors, 1, {"3"}).cls, ExceptionClass::SolverError);
}

TEST(WrappedErrors, ZeroTestAndIdealRefusalRecords) {
  const ErrorTable* tables[] = {&kMatrixErrors, &kEigenErrors, &kLinearAlgebraErrors};
  // Entry t belongs to tables[t]. Each of the three tables has exactly one variant that consults
  // the zero test, and the loops check that every other variant answers false.
  const std::size_t consulting[] = {2, 5, 6};
  for (std::size_t t = 0; t < 3; ++t) {
    for (std::size_t v = 0; v < tables[t]->rows.size(); ++v) {
      EXPECT_EQ(consults_zero_test(*tables[t], v), v == consulting[t]) << t << "/" << v;
    }
  }
  // Index 2 is the consulting variant of kMatrixErrors, so this shows that the answer depends on
  // the table and not on the index alone.
  EXPECT_FALSE(consults_zero_test(kIdealErrors, 2));

  // The caller chooses the class while the flag chooses the row, so an EigenError can carry a code
  // with the E-MAT prefix. True selects the determinant row, false the entry row E-LINALG-010.
  const CodedError det = zero_test_error(ExceptionClass::EigenError, "a - a", true);
  EXPECT_EQ(det.cls, ExceptionClass::EigenError);
  EXPECT_EQ(det.code, "E-MAT-004");
  EXPECT_EQ(det.message,
            "cannot decide whether the determinant `a - a` is zero; refusing to report an "
            "inverse that assumes it is not");
  EXPECT_EQ(zero_test_error(ExceptionClass::MatrixError, "e", false).code, "E-LINALG-010");

  // The flag selects between the primary row (006) and the radical row (005). The given text
  // becomes the whole message, and the class is the root class.
  const CodedError primary = ideal_refusal_error("not shape position", true);
  EXPECT_EQ(primary.cls, ExceptionClass::QuorvaneError);
  EXPECT_EQ(primary.code, "E-IDEAL-006");
  EXPECT_EQ(primary.message, "not shape position");
  EXPECT_EQ(ideal_refusal_error("n", false).code, "E-IDEAL-005");
  EXPECT_EQ(coded(kIdealErrors, kIdealOwnTextVariant, {"own"}).code, "E-IDEAL-004");
}

TEST(WrappedErrors, EvalErrorCodes) {
  struct Case {
    std::size_t kind;
    std::string_view detail;
    std::string_view code;
  };
  // The code number is normally kind plus one: 0 gives 001, 4 gives 005, 9 gives 010. Kind 5 gives
  // 006 unless its detail is exactly "branch_cut", which gives 011; a trailing space already
  // breaks the match, and kind 4 ignores the detail.
  const Case cases[] = {
      {0, "", "E-EVAL-001"},          {4, "branch_cut", "E-EVAL-005"},
      {5, "branch_cut", "E-EVAL-011"}, {5, "branch_cut ", "E-EVAL-006"},
      {5, "pole", "E-EVAL-006"},       {9, "", "E-EVAL-010"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval_error_code(c.kind, c.detail), c.code) << c.kind;
  EXPECT_THROW(eval_error_code(10, ""), InternalError);
}

}  // namespace
}  // namespace quorvane::errors
