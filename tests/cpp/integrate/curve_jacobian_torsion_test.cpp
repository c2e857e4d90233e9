#include <gtest/gtest.h>

#include "integrate/algebraic/curves/jacobian_torsion.hpp"

using namespace quorvane;

namespace {

using Tag = TorsionVerdict::Tag;
constexpr TorsionVerdict kUndecided{Tag::Undecided, 1};
constexpr TorsionVerdict torsion(uint32_t n) { return {Tag::Torsion, n}; }

QPoly qp(std::initializer_list<long> c) {
  QPoly out;
  for (long x : c) out.emplace_back(x);
  return out;
}

PlaceResidue at(mpq_class x, mpq_class y, mpq_class residue) {
  PlaceResidue r;
  r.x = std::move(x);
  r.y = std::move(y);
  r.residue = std::move(residue);
  return r;
}

PlaceResidue at_infinity(mpq_class residue, uint64_t branch = 0) {
  PlaceResidue r;
  r.residue = std::move(residue);
  r.branch = branch;
  r.at_infinity = true;
  return r;
}

const QPoly kX5p1 = qp({1, 0, 0, 0, 0, 1});
// (x³ − x)(x³ + 2): even degree, rational roots 0 and ±1.
const QPoly kSextic = qp({0, -2, 0, 2, -1, 0, 1});
const QPoly kQuartic = qp({1, -4, 2, 0, 1});

}  // namespace

struct EntryCase {
  const char* name;
  uint64_t n;
  QPoly p;
  std::vector<PlaceResidue> entries;
  TorsionVerdict verdict;
};

class CurveJacobianTorsion : public ::testing::TestWithParam<EntryCase> {};

TEST_P(CurveJacobianTorsion, OfResidueDivisors) {
  const EntryCase& c = GetParam();
  auto v = jacobian_torsion_order(c.n, c.p, c.entries, {});
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, c.verdict);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, CurveJacobianTorsion,
    ::testing::Values(
        // Residues 1/2 and −1/2: coefficients 1 and −1, the class 2·((0, 1) − ∞) of order 5.
        EntryCase{"halves", 2, kX5p1, {at(0, 1, mpq_class(1, 2)), at(0, -1, mpq_class(-1, 2))}, torsion(5)},
        // Residues 2/3 and 4/3: coefficients 1 and 2; (−1, 0) is a Weierstrass point.
        EntryCase{"thirds", 2, kX5p1, {at(0, 1, mpq_class(2, 3)), at(-1, 0, mpq_class(4, 3))}, torsion(5)},
        // A residue at infinity is no point of the odd-degree divisor.
        EntryCase{"odd_infinity_ignored", 2, kX5p1, {at(0, 1, 1), at_infinity(-1)}, torsion(5)},
        EntryCase{"cube_root_curve", 3, kX5p1, {at(0, 1, 1)}, kUndecided},
        EntryCase{"quartic_with_trailing_zeros", 2, qp({1, 0, 0, 0, 1, 0, 0}), {at(0, 1, 1)}, kUndecided},
        EntryCase{"all_residues_zero", 2, kX5p1, {at(0, 1, 0), at(-1, 0, 0)}, kUndecided},
        EntryCase{"only_infinity", 2, kX5p1, {at_infinity(1)}, kUndecided},
        // Even degree: the root −1 moves to infinity; (0, 0) − (1, 0), two Weierstrass points, has order 2.
        EntryCase{"even_moved", 2, kSextic, {at(0, 0, 1), at(1, 0, -1)}, torsion(2)},
        // y² = x⁴ + 2x² − 4x + 1 (root 1): y − x² − 1 has the divisor (0, 1) + ∞₊ − 2∞₋, so the
        // places at infinity must reach the moved curve with their own signs.
        EntryCase{"even_divisor_of_a_function", 2, kQuartic, {at(0, 1, 1), at_infinity(1, 0), at_infinity(-2, 1)},
                  torsion(1)},
        // The other signs differ from it by 3·(∞₋ − ∞₊), of order 5 (checked over Q).
        EntryCase{"even_infinity_swapped", 2, kQuartic, {at(0, 1, 1), at_infinity(1, 1), at_infinity(-2, 0)},
                  torsion(5)},
        // √2 at infinity is irrational: those places have no rational image.
        EntryCase{"even_infinity_irrational", 2, qp({1, -4, 2, 0, 2}), {at(1, 1, 1), at_infinity(-1, 0)}, kUndecided},
        // Every rational root of (x − 1)(x⁵ − 23) lies under a point of the divisor.
        EntryCase{"even_no_free_root", 2, qp({23, -23, 0, 0, 0, -1, 1}), {at(1, 0, 1), at(2, 3, -1)}, kUndecided}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CurveJacobianTorsionInputs, DegenerateCurvesAreCodedErrors) {
  for (uint64_t n : {0u, 1u}) {
    auto v = jacobian_torsion_order(n, kX5p1, {at(0, 1, 1)}, {});
    ASSERT_FALSE(v) << n;
    EXPECT_EQ(v.error().code(), "E-INT-001");
  }
  auto zero = jacobian_torsion_order(2, qp({0, 0}), {at(0, 1, 1)}, {});
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().code(), "E-INT-001");
}

TEST(CurveJacobianTorsionInputs, Places) {
  const ResiduePlace weierstrass{qp({1, 1}), qp({0, 1}), {}, mpz_class(1), true};
  EXPECT_EQ(jacobian_torsion_order(2, kX5p1, {}, {weierstrass}), torsion(2));
  // Even degree with a place: the place moves with the root sent to infinity;
  // (0, 0) − (1, 0), two Weierstrass points, has order 2.
  const ResiduePlace root{qp({0, 1}), {}, {}, mpz_class(1), true};
  EXPECT_EQ(jacobian_torsion_order(2, kSextic, {at(1, 0, -1)}, {root}), torsion(2));
}
