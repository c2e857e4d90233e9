// Residues to integer multiplicities: L·rᵢ must be integers with the signs
// and zeros of the residues, and G their gcd (0 only when nothing is left).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "integrate/algebraic/curves/residue_scale.hpp"

using namespace quorvane;

struct ScaleCase {
  std::vector<std::string> residues;
  long lcm;
  std::vector<long> scaled;
  long gcd;
};

class IntegerResidueScale : public testing::TestWithParam<ScaleCase> {};

TEST_P(IntegerResidueScale, LcmOfDenominatorsAndGcdOfProducts) {
  std::vector<PlaceResidue> places;
  for (const std::string& r : GetParam().residues) {
    places.push_back(PlaceResidue{.residue = mpq_class(r)});
    places.back().residue.canonicalize();
  }
  const IntegerResidues got = integer_residues(places);
  EXPECT_EQ(got.lcm, GetParam().lcm);
  ASSERT_EQ(got.scaled.size(), GetParam().scaled.size());
  for (size_t i = 0; i < got.scaled.size(); ++i) EXPECT_EQ(got.scaled[i], GetParam().scaled[i]) << i;
  EXPECT_EQ(got.gcd, GetParam().gcd);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IntegerResidueScale,
    testing::Values(ScaleCase{{"1/2", "-3/4", "0"}, 4, {2, -3, 0}, 1},
                    // Common factors of the products stay in G, not in L.
                    ScaleCase{{"2/3", "-4/3"}, 3, {2, -4}, 2},
                    ScaleCase{{"6/5", "4/15", "-2/3"}, 15, {18, 4, -10}, 2},
                    // Denominators sharing factors: the lcm, not their product.
                    ScaleCase{{"1/6", "1/10"}, 30, {5, 3}, 1},
                    ScaleCase{{"0", "0"}, 1, {0, 0}, 0},
                    ScaleCase{{}, 1, {}, 0}));
