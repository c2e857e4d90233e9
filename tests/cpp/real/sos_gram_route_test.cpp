// The semidefinite route of the positivity engine: the float search proposes,
// the exact rounding and re-expansion decide; the face and symmetry reductions
// of the Gram family.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "base/internal_error.hpp"
#include "real/sos_gram.hpp"
#include "real/sos_psd.hpp"
#include "real/sos_reduce.hpp"
#include "real/sos_round.hpp"
#include "real/sos_sdp.hpp"

namespace quorvane::real {
namespace {

FMatrix fm(std::initializer_list<std::initializer_list<double>> rows) {
  FMatrix m(rows.size());
  size_t i = 0;
  for (const auto& r : rows) {
    size_t j = 0;
    for (double v : r) m(i, j++) = v;
    ++i;
  }
  return m;
}

RatPoly poly(size_t n, std::initializer_list<std::pair<Exponents, mpq_class>> terms) {
  RatPoly p{n, {}};
  for (const auto& [e, c] : terms) RatPoly::add_term(p.terms, e, c);
  return p;
}

TEST(Sdp, JacobiAndPsdProjection) {
  // A = V·diag(λ)·Vᵀ with orthonormal V, on seeded random symmetric matrices.
  uint64_t state = 12345;
  auto rnd = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return double(state >> 11) * 0x1.0p-53 * 2 - 1;
  };
  for (size_t n : {1, 2, 5, 17, 36}) {
    FMatrix a(n);
    for (size_t i = 0; i < n; ++i)
      for (size_t j = 0; j <= i; ++j) a(i, j) = a(j, i) = (i + j) % 3 == 0 ? 0.0 : 10 * rnd();
    const SymEigen e = symmetric_eigen(a);
    for (size_t i = 0; i < n; ++i)
      for (size_t j = 0; j < n; ++j) {
        double r = 0, o = 0;
        for (size_t k = 0; k < n; ++k) {
          r += e.vectors[k][i] * e.values[k] * e.vectors[k][j];
          o += e.vectors[i][k] * e.vectors[j][k];
        }
        EXPECT_NEAR(r, a(i, j), 1e-11) << n;
        EXPECT_NEAR(o, i == j ? 1.0 : 0.0, 1e-12) << n;
      }
  }
  EXPECT_TRUE(std::isnan(symmetric_eigen(fm({{1, NAN}, {NAN, 1}})).values[0]));
  EXPECT_EQ(project_psd(fm({{1, NAN}, {NAN, 1}}), 0.5).a, (std::vector<double>{0.5, 0, 0, 0.5}));
  EXPECT_NEAR(min_eigenvalue(fm({{1, 2}, {2, 1}})), -1, 1e-14);
  const FMatrix zero = project_psd(fm({{-1, 0}, {0, -2}}), 0.0);
  EXPECT_EQ(zero.a, (std::vector<double>{0, 0, 0, 0}));
  const FMatrix id = project_psd(fm({{0, 0}, {0, 0}}), 1.0);
  EXPECT_EQ(id.a, (std::vector<double>{1, 0, 0, 1}));
  EXPECT_EQ(min_eigenvalue(FMatrix(0)), std::numeric_limits<double>::infinity());
  // Equal absolute values keep their index order.
  const auto k = smallest_eigenvectors(fm({{-2, 0}, {0, 2}}), 5);
  ASSERT_EQ(k.size(), 2u);
  EXPECT_EQ(k[0], (std::vector<double>{1, 0}));
}

TEST(Sdp, FamilySearchAndDegenerateDirections) {
  // X(y) = diag(1, −1) + y·[[0, 1], [1, 0]] + z·diag(0, 1): PSD members exist.
  const SdpProblem problem(fm({{1, 0}, {0, -1}}), {fm({{0, 1}, {1, 0}}), fm({{0, 0}, {0, 1}})});
  const auto ranked = rank_candidates(problem);
  ASSERT_EQ(ranked.size(), 9u);
  EXPECT_GT(ranked[0].min_eig, 0.0);
  for (size_t i = 1; i < ranked.size(); ++i) EXPECT_GE(ranked[i - 1].min_eig, ranked[i].min_eig);
  EXPECT_EQ(*alternating_projections(problem, {0.5, 2}, 0, 0.0), (std::vector<double>{0.5, 2}));
  EXPECT_FALSE(alternating_projections(problem, {NAN, 0}, 0, 0.0).has_value());
  // A zero direction makes every projection fail; continuation returns its start.
  const SdpProblem flat(fm({{1}}), {fm({{0}})});
  EXPECT_FALSE(flat.project_affine(fm({{2}})).has_value());
  EXPECT_EQ(continuation_solve(flat, {0.25}), (std::vector<double>{0.25}));
  auto [q, r] = orthonormalize_directions({fm({{0}})});
  EXPECT_FALSE(direction_coordinates(r, {1.0}).has_value());
  const SdpProblem none(fm({{2}}), {});
  EXPECT_TRUE(none.project_affine(fm({{5}}))->empty());
  EXPECT_EQ(none.point({7.0}).a, (std::vector<double>{2}));
}

TEST(PsdRoute, ExactFamiliesAndRefusals) {
  const RatPoly x2 = poly(1, {{{2}, 1}});
  auto s = psd_gram_certificate(x2, 1);
  ASSERT_TRUE(s.has_value());
  ASSERT_EQ(s->size(), 1u);
  EXPECT_EQ((*s)[0].poly, poly(1, {{{1}, 1}}));
  auto two = psd_gram_certificate(poly(1, {{{2}, 1}, {{0}, 1}}), 1);
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(two->size(), 2u);
  EXPECT_FALSE(psd_gram_certificate(poly(2, {{{2, 2}, 1}, {{0, 0}, 1}}), 1).has_value());
  EXPECT_FALSE(psd_gram_certificate(poly(1, {{{2}, -1}}), 1).has_value());
  EXPECT_FALSE(psd_gram_certificate(poly(1, {{{3}, 1}}), 2).has_value());
  auto zero = psd_gram_certificate(RatPoly{1, {}}, 1);
  ASSERT_TRUE(zero.has_value());
  EXPECT_TRUE(zero->empty());
  // The offset must reproduce the target: a wrong one is rejected by the identity check.
  GramFamily wrong{1, {{1}}, x2, {{2}}, {}};
  EXPECT_FALSE(psd_search_round(wrong).squares.has_value());
  GramFamily right{1, {{1}}, x2, {{1}}, {}};
  EXPECT_TRUE(psd_search_round(right).squares.has_value());
  // Over 200 directions nothing is searched.
  GramFamily wide{1, {{1}}, x2, {{1}}, std::vector<QMatrix>(201, QMatrix{{0}})};
  const PsdSearchOutcome o = psd_search_round(wide);
  EXPECT_FALSE(o.squares.has_value());
  EXPECT_TRUE(o.candidates.empty());
}

TEST(PsdRoute, FamilyIsTheSolutionSetOfTheCoefficientEquations) {
  // Over [1, y, x, y², xy, x²] the family must equal what solve_affine gives
  // for the dense system (rows in ascending monomial order).
  const RatPoly p = poly(2, {{{4, 0}, 1}, {{0, 4}, 1}, {{2, 2}, 3}, {{1, 0}, -2}, {{0, 0}, 5}, {{1, 1}, 1}});
  const std::vector<Exponents> basis = monomial_basis(2, 2);
  const size_t n = basis.size(), npairs = n * (n + 1) / 2;
  std::map<Exponents, QVector> rows;
  for (size_t i = 0, l = 0; i < n; ++i)
    for (size_t j = i; j < n; ++j, ++l) {
      Exponents mu{basis[i][0] + basis[j][0], basis[i][1] + basis[j][1]};
      rows.try_emplace(mu, QVector(npairs, 0)).first->second[l] = i == j ? 1 : 2;
    }
  QMatrix a;
  QVector rhs;
  for (const auto& [mu, row] : rows) {
    a.push_back(row);
    rhs.push_back(p.coeff(mu));
  }
  const auto sol = solve_affine(a, rhs);
  const auto f = gram_family(p, basis);
  ASSERT_TRUE(sol.has_value() && f.has_value());
  EXPECT_EQ(f->offset, symmetric_from_upper(n, sol->particular));
  ASSERT_EQ(f->directions.size(), sol->nullspace.size());
  for (size_t k = 0; k < f->directions.size(); ++k)
    EXPECT_EQ(f->directions[k], symmetric_from_upper(n, sol->nullspace[k]));
  EXPECT_FALSE(gram_family(poly(2, {{{2, 2}, 1}, {{0, 0}, 1}}), monomial_basis(2, 1)).has_value());
}

TEST(PsdRoute, SingularGramNeedsTheFaceReduction) {
  // (x² + y² − 2xy + x − y)² + (x + y)²: every Gram matrix over the degree-2
  // basis is singular, so plain rounding lands outside the cone.
  RatPoly a = poly(2, {{{2, 0}, 1}, {{0, 2}, 1}, {{1, 1}, -2}, {{1, 0}, 1}, {{0, 1}, -1}});
  RatPoly b = poly(2, {{{1, 0}, 1}, {{0, 1}, 1}});
  const RatPoly p = RatPoly::add(RatPoly::mul(a, a), RatPoly::mul(b, b));
  auto s = psd_gram_certificate(p, 2);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(weighted_sum_of_squares(*s, 2), p);
}

TEST(Symmetry, GroupsAveragesAndPermutations) {
  EXPECT_EQ(all_permutations(4).size(), 24u);
  EXPECT_EQ(all_permutations(3)[0], (std::vector<size_t>{0, 1, 2}));
  EXPECT_EQ(symmetry_group(poly(2, {{{4, 0}, 1}, {{0, 4}, 1}, {{2, 2}, 1}})).size(), 8u);
  EXPECT_EQ(symmetry_group(poly(2, {{{3, 1}, 1}, {{1, 3}, 1}})).size(), 4u);
  EXPECT_EQ(symmetry_group(poly(2, {{{2, 0}, 1}, {{0, 2}, 2}, {{1, 0}, 1}})).size(), 2u);
  const SignedPermutation swap_neg{{1, 0}, {-1, 1}};
  EXPECT_EQ(permute_monomial(swap_neg, {3, 2}), (std::pair<Exponents, int>{{2, 3}, -1}));
  // The average over the group of x⁴ + y⁴ + x²y² is fixed by every element.
  const std::vector<Exponents> basis{{0, 1}, {1, 0}};
  std::vector<BasisMap> maps;
  for (const auto& g : symmetry_group(poly(2, {{{4, 0}, 1}, {{0, 4}, 1}, {{2, 2}, 1}})))
    maps.push_back(basis_permutation(g, basis));
  const QMatrix avg = reynolds_average({{1, 5}, {5, 3}}, maps);
  EXPECT_EQ(avg, (QMatrix{{2, 0}, {0, 2}}));
  EXPECT_EQ(reynolds_average(avg, maps), avg);
  EXPECT_THROW(basis_permutation(swap_neg, {{0, 1}}), InternalError);
}

TEST(Symmetry, InvariantFamilyIsSmallerAndStillCertifies) {
  // x⁴ + y⁴ + z⁴ − x²y² − y²z² − z²x² + (xy + yz + zx)²: all 6 permutations and
  // the simultaneous sign flip leave it unchanged.
  RatPoly p = poly(3, {{{4, 0, 0}, 1}, {{0, 4, 0}, 1}, {{0, 0, 4}, 1}});
  const RatPoly s = poly(3, {{{1, 1, 0}, 1}, {{0, 1, 1}, 1}, {{1, 0, 1}, 1}});
  p = RatPoly::add(p, RatPoly::mul(s, s));
  for (const Exponents& e : std::vector<Exponents>{{2, 2, 0}, {0, 2, 2}, {2, 0, 2}})
    RatPoly::add_term(p.terms, e, -1);
  EXPECT_EQ(symmetry_group(p).size(), 12u);
  auto family = reduced_gram_family(p, 2);
  ASSERT_TRUE(family.has_value());
  auto squares = symmetry_reduction(*family);
  ASSERT_TRUE(squares.has_value());
  EXPECT_EQ(weighted_sum_of_squares(*squares, 3), p);
}

}  // namespace
}  // namespace quorvane::real
