// Places, Laurent series and residues on radical curves y^n = P(x).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "budget/budget.hpp"
#include "integrate/algebraic/curves/hermite.hpp"
#include "integrate/algebraic/curves/laurent.hpp"
#include "integrate/algebraic/curves/residues.hpp"
#include "integrate/field/number_field.hpp"

using namespace quorvane;

namespace {

mpq_class q(long n, long d = 1) { return mpq_class(n, d); }
RatFn rf(QPoly num, QPoly den = {1}) { return RatFn::make(std::move(num), std::move(den)); }

TEST(places_laurent, ArithmeticAtTheTruncationBound) {
  struct Inv {
    LaurentSeries a;
    int64_t N;
    LaurentSeries want;
  };
  for (const auto& c : std::vector<Inv>{{{{0, q(2)}}, 3, {{0, q(1, 2)}}},
                                        {{{1, q(1)}, {2, q(-1)}}, 2, {{-1, q(1)}, {0, q(1)}, {1, q(1)}}},
                                        {{{5, q(1)}}, -5, {}}}) {
    EXPECT_EQ(*series_inverse(c.a, c.N), c.want);
  }
  EXPECT_FALSE(series_inverse({}, 4));
  // Exponent-0 terms cancel and are dropped; exponent 1 is cut.
  EXPECT_EQ(series_mul({{-1, q(1)}, {0, q(1)}}, {{0, q(1)}, {1, q(-1)}}, 1), (LaurentSeries{{-1, q(1)}}));
  EXPECT_EQ(series_add({{0, q(1)}, {2, q(3)}}, {{0, q(-1)}}), (LaurentSeries{{2, q(3)}}));
  // (1 + u)^(1/2) = 1 + u/2 − u²/8 + u³/16 − 5u⁴/128.
  EXPECT_EQ(*series_rational_power({{0, q(1)}, {1, q(1)}}, q(1, 2), 5),
            (LaurentSeries{{0, q(1)}, {1, q(1, 2)}, {2, q(-1, 8)}, {3, q(1, 16)}, {4, q(-5, 128)}}));
  EXPECT_FALSE(series_rational_power({{0, q(2)}}, q(1, 2), 3));
}

TEST(places_laurent, FunctionsOfXAtAPointAndAtInfinity) {
  EXPECT_EQ(poly_series_at_point({0, 0, 1}, q(1)), (LaurentSeries{{0, q(1)}, {1, q(2)}, {2, q(1)}}));
  EXPECT_EQ(poly_series_at_infinity({1, 2, 3}), (LaurentSeries{{-2, q(3)}, {-1, q(2)}, {0, q(1)}}));
  EXPECT_EQ(ratfn_series_at_infinity(rf({1}, {0, 1}), 3), (LaurentSeries{{1, q(1)}}));
  // 1/(x² − x) at x = 1 + u: 1/u − 1 + u − u² …
  EXPECT_EQ(ratfn_series_at_point(rf({1}, {0, -1, 1}), q(1), 2), (LaurentSeries{{-1, q(1)}, {0, q(-1)}, {1, q(1)}}));
  EXPECT_EQ(*ratfn_order_at_point(rf({1}, {0, 0, 1}), q(0)), -2);
  EXPECT_EQ(*ratfn_order_at_infinity(rf({1, 1}, {0, 0, 0, 1})), 2);
  EXPECT_FALSE(ratfn_order_at_point(RatFn{}, q(0)));
}

struct ResidueCase {
  std::string name;
  uint64_t n;
  QPoly P;
  std::vector<RatFn> f;
  ResidueDivisor want;  // in order: finite places by x, then infinity
  friend void PrintTo(const ResidueCase& c, std::ostream* os) { *os << c.name; }
};

std::vector<ResidueCase> residue_cases() {
  return {
      // The precision follows the pole order: y/x⁶ needs y to x⁵, y/x⁷ to x⁶.
      {"pole6", 2, {1, 1, 0, 1}, {RatFn{}, rf({1}, {0, 0, 0, 0, 0, 0, 1})},
       {{q(1), q(0), q(55, 256), 0, 1, false}, {q(-1), q(0), q(-55, 256), 1, 1, false}}},
      {"pole7", 2, {1, 0, 0, 1}, {RatFn{}, rf({1}, {0, 0, 0, 0, 0, 0, 0, 1})},
       {{q(1), q(0), q(-1, 8), 0, 1, false}, {q(-1), q(0), q(1, 8), 1, 1, false}}},
      {"simple", 2, {1, 0, 0, 1}, {RatFn{}, rf({1}, {0, 1})},
       {{q(1), q(0), q(1), 0, 1, false}, {q(-1), q(0), q(-1), 1, 1, false}}},
      {"split_infinity", 2, {1, 0, 1}, {rf({1}, {0, 1})},
       {{q(1), q(0), q(1), 0, 1, false},
        {q(-1), q(0), q(1), 1, 1, false},
        {q(0), q(0), q(-1), 0, 1, true},
        {q(0), q(0), q(-1), 1, 1, true}}},
      {"ramified_infinity", 2, {1, 0, 0, 1}, {rf({1}, {0, 1})},
       {{q(1), q(0), q(1), 0, 1, false}, {q(-1), q(0), q(1), 1, 1, false}, {q(0), q(0), q(-2), 0, 2, true}}},
      // y³ = x: one place over 0 and one at infinity, both of ramification 3.
      {"cube_root", 3, {0, 1}, {rf({1}, {0, 1})},
       {{q(0), q(0), q(3), 0, 3, false}, {q(0), q(0), q(-3), 0, 3, true}}},
      // y⁴ = 4x²(1 + x): two places over 0 (y²/x = ±2), ramification 2; the
      // local parameter is scaled so that both are rational.
      {"scaled_parameter", 4, {0, 0, 4, 4}, {RatFn{}, RatFn{}, rf({1}, {0, 0, 1})},
       {{q(0), q(0), q(4), 0, 2, false}, {q(0), q(0), q(-4), 1, 2, false}}},
  };
}

class places_residues : public ::testing::TestWithParam<ResidueCase> {};

TEST_P(places_residues, CertifiedDivisorListsEveryResidueAndSumsToZero) {
  const ResidueCase& c = GetParam();
  const auto d = certified_residue_divisor(c.n, c.P, c.f);
  ASSERT_TRUE(d) << d.error().message();
  ASSERT_EQ(d->status, DivisorStatus::Complete) << d->undecided_reason;
  EXPECT_EQ(d->places, c.want);
  EXPECT_TRUE(d->conjugates.empty());
  mpq_class total = 0;
  for (const PlaceResidue& p : d->places) total += p.residue;
  EXPECT_EQ(total, 0);
  // The rational places alone: the same list here, since all places are rational.
  EXPECT_EQ(*residue_divisor(c.n, c.P, c.f), c.want);
}

INSTANTIATE_TEST_SUITE_P(Cases, places_residues, ::testing::ValuesIn(residue_cases()),
                         [](const auto& info) { return info.param.name; });

mpq_class conjugate_sum(const CertifiedResidueDivisor& d) {
  mpq_class total = 0;
  for (const PlaceResidue& p : d.places) total += p.residue;
  for (const ConjugateResidue& c : d.conjugates) total += 2 * NumberField{c.factor}.trace(c.rational_part);
  return total;
}

TEST(places_conjugates, IrrationalPlacesAreSummarisedAndCounted) {
  // P(1) = 2 is no square: the places (1, ±√2) carry ±√2 (0 ± 1·√2).
  auto d = certified_residue_divisor(2, {1, 0, 0, 1}, {RatFn{}, rf({1}, {-1, 1})});
  ASSERT_TRUE(d);
  ASSERT_EQ(d->status, DivisorStatus::Complete);
  EXPECT_TRUE(d->places.empty());
  EXPECT_EQ(d->conjugates, (std::vector<ConjugateResidue>{{{-1, 1}, {}, {1}, 1}}));

  // A double pole over x = 1 with P(1) irrational: still exact, from the
  // series of √(P(1 + u)/P(1)): y/(x − 1)² has residues ±(3/4)·√2 there.
  d = certified_residue_divisor(2, {1, 0, 0, 1}, {RatFn{}, rf({1}, {1, -2, 1})});
  ASSERT_TRUE(d);
  ASSERT_EQ(d->status, DivisorStatus::Complete);
  EXPECT_EQ(d->conjugates, (std::vector<ConjugateResidue>{{{-1, 1}, {}, {q(3, 4)}, 1}}));

  // 1/(x² − 2): residues 1/(2θ) = θ/4 at θ = ±√2, two places each.
  d = certified_residue_divisor(2, {1, 0, 0, 1}, {rf({1}, {-2, 0, 1})});
  ASSERT_TRUE(d);
  ASSERT_EQ(d->status, DivisorStatus::Complete);
  EXPECT_EQ(d->conjugates, (std::vector<ConjugateResidue>{{{-2, 0, 1}, {0, q(1, 4)}, {}, 2}}));
  EXPECT_EQ(conjugate_sum(*d), 0);

  // Double poles over ±√2, resolved through the Hermite remainder: at θ the
  // residue of dx/(x² − 2)² is −θ/16, and that of y·dx/(x² − 2)² is
  // y(θ)·(P′(θ)/(8θ²·P(θ)) − 1/(4θ³)) = y(θ)·(−3/56 + 5θ/112).
  d = certified_residue_divisor(2, {1, 0, 0, 1}, {rf({1}, {4, 0, -4, 0, 1}), rf({1}, {4, 0, -4, 0, 1})});
  ASSERT_TRUE(d);
  ASSERT_EQ(d->status, DivisorStatus::Complete) << d->undecided_reason;
  EXPECT_EQ(d->conjugates,
            (std::vector<ConjugateResidue>{{{-2, 0, 1}, {0, q(-1, 16)}, {q(-3, 56), q(5, 112)}, 2}}));

  // A rational pole together with an irrational one: x/(x² − 2) + 1/x on
  // y² = x² + 1; the sum runs over the rational places, the conjugate
  // pairs and the two places at infinity.
  d = certified_residue_divisor(2, {1, 0, 1}, {rf({-2, 0, 2}, {0, -2, 0, 1})});
  ASSERT_TRUE(d);
  ASSERT_EQ(d->status, DivisorStatus::Complete);
  EXPECT_EQ(d->places.size(), 4u);
  EXPECT_EQ(d->conjugates.size(), 1u);
  EXPECT_EQ(conjugate_sum(*d), 0);
}

// The residue of a simple pole of c at x0 (0 where c has no pole there).
mpq_class simple_residue(const RatFn& c, const mpq_class& x0) {
  if (c.is_zero() || qpoly_eval(c.den, x0) != 0) return 0;
  return qpoly_eval(c.num, x0) / qpoly_eval(qpoly_derivative(c.den), x0);
}

// High-order poles at rational points, with rational places (P(x0) a square)
// and conjugate ones, checked against a second route: f = g′ + h by Hermite
// reduction, g′ has no residues, and h has simple poles whose residues need no
// series at all.
TEST(places_conjugates, HighOrderPolesAgreeWithTheirHermiteRemainder) {
  const std::vector<QPoly> curves{{1, 1, 0, 1}, {1, 0, 0, 0, 1}, {3, -1, 0, 2}};
  const std::vector<QPoly> numerators{{1}, {1, 2, 3}, {-1, 0, 0, 1, 1}};
  const std::vector<QPoly> denominators{{0, 0, 0, 1},
                                        qpoly_mul({0, 1}, qpoly_pow({-1, 1}, 2)),
                                        qpoly_pow({2, 1}, 4),
                                        qpoly_mul(qpoly_pow({-3, 1}, 2), qpoly_pow({1, 1}, 3))};
  int places = 0, conjugates = 0;
  for (const QPoly& P : curves) {
    for (const QPoly& a : numerators) {
      for (const QPoly& b : numerators) {
        for (size_t i = 0; i < denominators.size(); ++i) {
          const std::vector<RatFn> f{rf(a, denominators[i]), rf(b, denominators[(i + 1) % denominators.size()])};
          const auto d = certified_residue_divisor(2, P, f);
          ASSERT_TRUE(d) << d.error().message();
          ASSERT_EQ(d->status, DivisorStatus::Complete) << d->undecided_reason;
          EXPECT_EQ(conjugate_sum(*d), 0);
          const auto split = hermite_reduce_curve(2, P, f);
          ASSERT_TRUE(split) << split.error().message();
          const RatFn& hA = split->h[0];
          const RatFn& hB = split->h[1];
          for (const PlaceResidue& p : d->places) {
            if (p.at_infinity) continue;
            ++places;
            const mpq_class want = qpoly_eval(P, p.x) == 0 ? mpq_class(2 * simple_residue(hA, p.x))
                                                          : mpq_class(simple_residue(hA, p.x) + p.y * simple_residue(hB, p.x));
            EXPECT_EQ(p.residue, want) << "x = " << p.x << ", y = " << p.y;
          }
          for (const ConjugateResidue& c : d->conjugates) {
            ASSERT_EQ(c.degree, 1u);
            ++conjugates;
            const mpq_class x0 = -c.factor[0];
            EXPECT_EQ(c.rational_part, qpoly_trimmed({simple_residue(hA, x0)}));
            EXPECT_EQ(c.radical_part, qpoly_trimmed({simple_residue(hB, x0)}));
          }
        }
      }
    }
  }
  EXPECT_GT(places, 100);
  EXPECT_GT(conjugates, 50);
}

TEST(places_conjugates, IrrationalPlacesWithoutResiduesNeedNoCoordinates) {
  // y³ = x³ + 1, f = y²/x⁵: two of the three places over 0 and at infinity
  // are not rational, but (1 + u³)^(2/3) has no u⁴ term and f vanishes to
  // order 3 at infinity, so no place carries a residue.
  auto d = certified_residue_divisor(3, {1, 0, 0, 1}, {RatFn{}, RatFn{}, rf({1}, {0, 0, 0, 0, 0, 1})});
  ASSERT_TRUE(d);
  EXPECT_EQ(d->status, DivisorStatus::Complete) << d->undecided_reason;
  EXPECT_TRUE(d->places.empty());
  // y²/x³ has residue −ρ² at each place at infinity: undecided.
  d = certified_residue_divisor(3, {1, 0, 0, 1}, {RatFn{}, RatFn{}, rf({1}, {0, 0, 0, 1})});
  ASSERT_TRUE(d);
  EXPECT_EQ(d->status, DivisorStatus::Undecided);
}

TEST(places_conjugates, UnresolvedPlacesGiveUndecidedNeverAPartialDivisor) {
  struct Case {
    uint64_t n;
    QPoly P;
    std::vector<RatFn> f;
  };
  for (const auto& c : std::vector<Case>{
           // y³ = x³ + 1, f = 1/x: the rational places (residues 1 over 0 and −1
           // at infinity) already sum to zero, but four places over 0 and ∞ are
           // not rational: a zero sum is no proof of completeness.
           {3, {1, 0, 0, 1}, {rf({1}, {0, 1})}},
           // A pole of the rational part at the irrational branch points ±√2
           // of y² = (x² − 2)(x + 3).
           {2, {-6, -2, 3, 1}, {rf({1}, {-2, 0, 1})}},
           // y² = 2x²(x + 1), f = y/x²: residues ±√2 over the double root 0 of
           // P, where no √P(0) describes them.
           {2, {0, 0, 2, 2}, {RatFn{}, rf({1}, {0, 0, 1})}},
           // y² = 2x² + 1, f = y/x²: residues ±√2 at infinity.
           {2, {1, 0, 2}, {RatFn{}, rf({1}, {0, 0, 1})}},
       }) {
    const auto d = certified_residue_divisor(c.n, c.P, c.f);
    ASSERT_TRUE(d) << d.error().message();
    EXPECT_EQ(d->status, DivisorStatus::Undecided);
    EXPECT_FALSE(d->undecided_reason.empty());
    EXPECT_TRUE(d->places.empty());
    EXPECT_TRUE(d->conjugates.empty());
  }
}

TEST(places_refusals, OutOfContractInputsGetTheCodedError) {
  struct Case {
    uint64_t n;
    QPoly P;
    std::vector<RatFn> f;
  };
  for (const auto& c : std::vector<Case>{
           {2, {}, {rf({1}, {0, 1})}},                          // P = 0
           {2, {0, 0}, {rf({1}, {0, 1})}},                      // P = 0, untrimmed
           {1, {1, 1}, {rf({1}, {0, 1})}},                      // no radical
           {65, {1, 1}, {rf({1}, {0, 1})}},                     // root order past the cap
           {2, {1, 1}, {RatFn{}, RatFn{}, rf({1}, {0, 1})}},    // not reduced modulo y² − P
           {2, QPoly(600, q(1)), {rf({1}, {0, 1})}},            // degree past the cap
       }) {
    const auto d = certified_residue_divisor(c.n, c.P, c.f);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().code(), "E-INT-001");
    EXPECT_FALSE(residue_divisor(c.n, c.P, c.f));
  }
}

TEST(places_refusals, ZeroIntegrandHasNoResidues) {
  const auto d = certified_residue_divisor(2, {1, 0, 0, 1}, {RatFn{}, RatFn{}});
  ASSERT_TRUE(d);
  EXPECT_EQ(d->status, DivisorStatus::Complete);
  EXPECT_TRUE(d->places.empty());
  EXPECT_TRUE(residue_divisor(2, {1, 0, 0, 1}, {}).value().empty());
}

TEST(places_refusals, CancelStopsTheExpansion) {
  const std::vector<RatFn> f{RatFn{}, rf({1}, {0, 0, 0, 0, 0, 0, 1})};
  request_cancel();
  EXPECT_THROW((void)certified_residue_divisor(2, {1, 1, 0, 1}, f), BudgetExhausted);
  clear_cancel();
  EXPECT_EQ(certified_residue_divisor(2, {1, 1, 0, 1}, f)->status, DivisorStatus::Complete);
}

}  // namespace
