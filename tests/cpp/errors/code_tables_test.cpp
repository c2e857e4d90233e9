// Sanity of every code table: code shape, numbering, which codes lack a hint,
// and that display texts only hold "{}" slots.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/internal_error.hpp"
#include "errors/compile_codes.hpp"
#include "errors/errors.hpp"
#include "errors/homotopy_codes.hpp"

namespace quorvane::errors {
namespace {

// One row of the expectations: a code table together with the codes it must hold. Since numbers
// are matched by position, a table's row order is part of what is pinned.
struct TableCase {
  const char* name;
  std::span<const CodeRow> rows;
  // Expected codes: prefix and numbers, in row order.
  std::string prefix;
  std::vector<int> numbers;
};

// Both ends are included, so range(8, 10) gives 8, 9, 10. The result is empty when first is
// greater than last.
std::vector<int> range(int first, int last) {
  std::vector<int> out;
  for (int n = first; n <= last; ++n) out.push_back(n);
  return out;
}

// The list is built on the first call and then shared by the tests that walk it. A row that lives
// outside an array is wrapped as a span of length one over its address, so it gets the same checks
// as a full table. kCadRows is not listed, so tests that need it must visit it themselves.
const std::vector<TableCase>& all_tables() {
  static const std::vector<TableCase> cases = {
      {"budget", kBudgetRows, "E-BUDGET", range(1, 3)},
      {"depth", kDepthLimitRows, "E-DEPTH", {1}},
      {"diff", kDiffRows, "E-DIFF", range(1, 4)},
      {"integration", kIntegrationRows, "E-INT", range(1, 4)},
      {"residue", kResidueRows, "E-RESIDUE", range(1, 5)},
      {"conversion", kConversionRows, "E-POLY", {1, 2, 3, 4, 5, 6, 7, 11}},
      {"factor", kFactorRows, "E-POLY", range(8, 10)},
      {"resultant", kResultantRows, "E-RES", {1, 3}},
      {"real root", kRealRootRows, "E-ROOT", range(1, 2)},
      {"sparse interp", kSparseInterpRows, "E-INTERP", range(1, 5)},
      {"sparse gcd", kSparseGcdRows, "E-INTERP", range(10, 13)},
      {"modular", kModularRows, "E-MOD", range(1, 7)},
      {"lattice", kLatticeRows, "E-LAT", range(1, 4)},
      {"number theory", kNumberTheoryRows, "E-NT", range(1, 6)},
      {"integer relations", kPslqRows, "E-PSLQ", range(1, 3)},
      {"pool io", kPoolIoRows, "E-IO", range(1, 9)},
      {"matrix", kMatrixRows, "E-MAT", range(1, 3)},
      {"zero test det", {&kZeroTestDeterminantRow, 1}, "E-MAT", {4}},
      {"zero test entry", {&kZeroTestEntryRow, 1}, "E-LINALG", {10}},
      {"eigen", kEigenRows, "E-EIGEN", range(1, 7)},
      {"linear algebra", kLinearAlgebraRows, "E-LINALG", range(1, 9)},
      {"ideal", kIdealRows, "E-IDEAL", range(1, 4)},
      {"ideal radical", {&kIdealRadicalRefusalRow, 1}, "E-IDEAL", {5}},
      {"ideal primary", {&kIdealPrimaryRefusalRow, 1}, "E-IDEAL", {6}},
      {"param groebner", kParamGroebnerRows, "E-PARAMGB", range(1, 4)},
      {"solve", kSolveRows, "E-SOLVE", range(1, 3)},
      {"homotopy", kHomotopyRows, "E-HOMOTOPY", range(2, 4)},
      {"homotopy precision", {&kHomotopyPrecisionRow, 1}, "E-HOMOTOPY", {5}},
      {"homotopy not finite", {&kHomotopyNotFiniteRow, 1}, "E-HOMOTOPY", {6}},
      {"compile", kCompileRows, "E-JIT", range(1, 2)},
      {"sos", kSosRows, "E-SOS", range(1, 5)},
      {"validated", kValidatedRows, "E-VALIDATED", range(1, 5)},
      {"ode build", kOdeBuildRows, "E-ODE", range(1, 4)},
      {"dae init", kDaeInitRows, "E-DAE", range(1, 10)},
      {"dae elimination", kDaeEliminationRows, "E-DAE", {20}},
      {"ode integrate", kOdeIntegrateRows, "E-ODE", range(20, 27)},
      {"sum", kSumRows, "E-SUM", range(1, 3)},
      {"product", kProductRows, "E-PROD", range(1, 4)},
      {"zeilberger", kZeilbergerRows, "E-HOLO", range(1, 4)},
      {"q-holonomic", kQHolonomicRows, "E-HOLO", range(20, 24)},
      {"telescoping2d", kTelescoping2dRows, "E-HOLO", range(40, 42)},
      {"modular holonomic", kModularHolonomicRows, "E-HOLO", {6, 7, 8, 4}},
  };
  return cases;
}

// The buffer holds three digits and the terminator, so code_of("E-INT", 2) gives "E-INT-002".
// snprintf would cut a four-digit number to its first three digits, so n must stay below 1000.
std::string code_of(const std::string& prefix, int n) {
  char digits[4];
  std::snprintf(digits, sizeof digits, "%03d", n);
  return prefix + "-" + digits;
}

// Rebuilds each expected code from prefix and number and compares it with the row. Adding,
// removing or reordering a row therefore needs the matching change in all_tables.
TEST(CodeTables, CodesHaveTheStableShapeAndExpectedNumbering) {
  const std::regex shape(R"(E-[A-Z]+-\d{3})");
  for (const TableCase& t : all_tables()) {
    // This has to be an ASSERT: the loop below indexes numbers by row and would read past its end
    // if the table had grown.
    ASSERT_EQ(t.rows.size(), t.numbers.size()) << t.name;
    for (std::size_t i = 0; i < t.rows.size(); ++i) {
      const std::string code(t.rows[i].code);
      EXPECT_TRUE(std::regex_match(code, shape)) << t.name << ": " << code;
      EXPECT_EQ(code, code_of(t.prefix, t.numbers[i])) << t.name << " row " << i;
    }
  }
  // These two rows are checked for shape alone, because no expected prefix or numbering is
  // recorded for them in all_tables.
  EXPECT_TRUE(std::regex_match(std::string(kCadRows[0].code), shape));
  EXPECT_TRUE(std::regex_match(std::string(kCadRows[1].code), shape));
}

// Works in both directions: it collects the codes that have no hint and compares the whole set
// with the list. A hint that goes missing fails, and so does a new hint for a code still listed
// here.
TEST(CodeTables, ExactlyTheListedCodesHaveNoHint) {
  const std::set<std::string> no_hint = {
      "E-IO-001",    "E-IO-005",     "E-IO-006",  "E-IO-007",    "E-IO-008",
      "E-IO-009",    "E-POLY-007",   "E-RES-003", "E-EIGEN-003", "E-LINALG-005",
      "E-ODE-020",   "E-LOGIC-001",  "E-INT-002"};
  std::set<std::string> seen_without;
  // A missing hint is recorded by code, while a hint that is present must have some text. An empty
  // string would otherwise count as a hint and stay out of seen_without.
  auto check = [&](const CodeRow& row) {
    const std::string code(row.code);
    if (!row.remediation) {
      seen_without.insert(code);
    } else {
      EXPECT_FALSE(row.remediation->empty()) << code;
    }
  };
  for (const TableCase& t : all_tables())
    for (const CodeRow& row : t.rows) check(row);
  // E-LOGIC-001 in the expected set can only come from this loop, as no table in all_tables uses
  // that prefix.
  for (const CodeRow& row : kCadRows) check(row);
  EXPECT_EQ(seen_without, no_hint);
}

// Two rows may carry the same code only if their hints agree, and the set of such codes is fixed
// as well.
TEST(CodeTables, SharedCodesAgreeAndDisplayTextsHoldOnlySlots) {
  std::map<std::string, std::optional<std::string_view>> hint_of;
  std::set<std::string> shared;
  for (const TableCase& t : all_tables()) {
    for (const CodeRow& row : t.rows) {
      const std::string code(row.code);
      // emplace leaves an existing entry alone, so on a repeated code fresh is false and the
      // iterator points at the hint seen first.
      auto [it, fresh] = hint_of.emplace(code, row.remediation);
      // E-HOLO-004 is shared by Zeilberger's and the modular evaluation's
      // invalid input, with one hint.
      if (!fresh) {
        shared.insert(code);
        EXPECT_EQ(it->second, row.remediation) << code;
      }
      std::string text(row.message);
      // Cuts out one "{}" after another, then looks for leftover braces. A text such as "a {} b
      // {x}" would keep "{x}" and fail.
      for (std::size_t p; (p = text.find("{}")) != std::string::npos;) text.erase(p, 2);
      EXPECT_EQ(text.find_first_of("{}"), std::string::npos) << code << ": " << row.message;
    }
  }
  // Any other reuse of a code fails here, even when the hints happen to agree.
  EXPECT_EQ(shared, std::set<std::string>{"E-HOLO-004"});
}

// variant counts from zero, so variant 2 of kBudgetErrors is E-BUDGET-003. The slots fill the "{}"
// places of the message from left to right.
struct MessageCase {
  const ErrorTable* table;
  std::size_t variant;
  std::vector<std::string_view> slots;
  const char* expected;
};

// The length of a braced list is fixed in the source, so the run-time vector has to be spelled out
// for each size. The default branch reads exactly three slots: a case with four would silently
// lose the last one, so extend the switch before adding such a case.
CodedError coded_from(const MessageCase& c) {
  switch (c.slots.size()) {
    case 0: return coded(*c.table, c.variant);
    case 1: return coded(*c.table, c.variant, {c.slots[0]});
    case 2: return coded(*c.table, c.variant, {c.slots[0], c.slots[1]});
    default: return coded(*c.table, c.variant, {c.slots[0], c.slots[1], c.slots[2]});
  }
}

// Pins the complete text a user sees: the code in brackets, the filled message and, where a hint
// exists, a second line starting with "Remediation: ". The cases cover rows with zero, one, two
// and three slots, with and without a hint.
TEST(CodeTables, FullMessagesOfRepresentativeRows) {
  const std::vector<MessageCase> cases = {
      {&kResultantErrors, 1, {}, "[E-RES-003] FLINT resultant computation failed (E-RES-003)"},
      {&kRealRootErrors, 1, {},
       "[E-ROOT-002] zero polynomial has infinitely many roots (E-ROOT-002)\n"
       "Remediation: real_roots is only defined for non-zero polynomials"},
      {&kBudgetErrors, 2, {},
       "[E-BUDGET-003] budget: operation was cancelled\n"
       "Remediation: call quorvane.clear_cancel() (Python) or quorvane::clear_cancel() "
       "before starting the next candidate"},
      {&kDepthLimitErrors, 0, {"2049", "2048"},
       "[E-DEPTH-001] expression nesting depth 2049 exceeds the limit of 2048; recursing over it "
       "would overflow the stack\nRemediation: rebuild the expression with less nesting (a "
       "balanced n-ary Add is shallow where a chain of binary ones is not), or process it in "
       "smaller pieces"},
      {&kSparseInterpErrors, 1, {"7", "5", "10"},
       "[E-INTERP-002] prime 7 is too small for term_bound 5: need prime > 2·T = 10\n"
       "Remediation: increase the prime so that p > 2 * term_bound"},
      {&kPoolIoErrors, 5, {"9"}, "[E-IO-006] pool file has unknown domain tag 9"},
      {&kNumberTheoryErrors, 0, {"invalid integer '1 2'"},
       "[E-NT-001] invalid integer '1 2'\n"
       "Remediation: pass arbitrary-precision integers as decimal strings without spaces"},
      {&kProductErrors, 2, {},
       "[E-PROD-003] product: term has a non-linear irreducible factor over ℤ\n"
       "Remediation: supported: ∏ q(k) for q ∈ ℚ(k) factoring into ℤ-linear terms; no "
       "irreducible quadratics in k"},
      {&kOdeIntegrateErrors, 0, {}, "[E-ODE-020] ODE system has no state variables"},
  };
  for (const MessageCase& c : cases) {
    const CodedError e = coded_from(c);
    EXPECT_EQ(e.cls, c.table->cls);
    EXPECT_EQ(e.full_message(), c.expected);
    // The message has a second line exactly when there is a hint.
    EXPECT_EQ(e.full_message().find('\n') != std::string::npos, e.remediation.has_value());
  }
  // Every sum variant carries the one summation hint.
  for (std::size_t v = 0; v < std::size(kSumRows); ++v) EXPECT_EQ(kSumRows[v].remediation, kSumHint);
}

TEST(CodeTables, SlotFillingIsSinglePassAndCountChecked) {
  // The second value is itself "{}" and must come out as plain text. A fill that scanned its own
  // output again would take it for a slot and put "3" there.
  EXPECT_EQ(fill_slots("row {} has length {}; expected ambient dimension {}", {"2", "{}", "3"}),
            "row 2 has length {}; expected ambient dimension 3");
  EXPECT_EQ(fill_slots("no slots", {}), "no slots");
  // Too few values and too many both throw; neither is padded or ignored.
  EXPECT_THROW(fill_slots("a {} b {}", {"x"}), InternalError);
  EXPECT_THROW(fill_slots("a {}", {"x", "y"}), InternalError);
  // kDiffErrors has four rows, so 3 is the last valid variant and 4 is the first one past the end.
  EXPECT_THROW(coded(kDiffErrors, 4), InternalError);
  // The bracketed code and the space after it stay even when the message is empty, and without a
  // hint no newline follows.
  EXPECT_EQ(format_exception_message("E-X-001", "", std::nullopt), "[E-X-001] ");
}

}  // namespace
}  // namespace quorvane::errors
