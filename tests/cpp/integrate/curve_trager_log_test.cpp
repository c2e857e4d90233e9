// Trager's criterion over coordinate rows: the independent coordinates are
// tested one by one, their orders combine by lcm, and the first coordinate
// that is not torsion decides. Points of y² = x³ + 1 (E(Q) = Z/6) and of
// y² = x³ − 2 (rank 1) give known orders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "integrate/algebraic/curves/trager_log.hpp"

using namespace quorvane;

namespace {

using Rows = std::vector<std::vector<mpq_class>>;

QPoly qp(std::vector<long> c) {
  QPoly p;
  for (long a : c) p.emplace_back(a);
  return qpoly_trimmed(p);
}

PlaceResidue at(long x, long y) { return {mpq_class(y), mpq_class(x), mpq_class(1)}; }

mpq_class q(const std::string& s) { return mpq_class(s); }

const QPoly kX3p1 = qp({1, 0, 0, 1});
const QPoly kX3m2 = qp({-2, 0, 0, 1});

struct RowsCase {
  std::string name;
  QPoly p;
  std::vector<PlaceResidue> entries;
  Rows rows;
  uint64_t k;
  TorsionVerdict verdict;
};

class TragerLogPart : public testing::TestWithParam<RowsCase> {};

TEST_P(TragerLogPart, OfCoordinateRows) {
  const RowsCase& c = GetParam();
  EXPECT_EQ(trager_log_part(c.p, c.entries, c.rows, {}, {}, c.k), c.verdict);
}

constexpr auto kTorsion = TorsionVerdict::Tag::Torsion;
constexpr TorsionVerdict kUndecided{TorsionVerdict::Tag::Undecided, 1};

INSTANTIATE_TEST_SUITE_P(
    Cases, TragerLogPart,
    testing::Values(
        RowsCase{"rows_missing", kX3p1, {at(0, 1), at(0, -1), at(-1, 0), at(2, 3)}, {{1}, {-1}, {0}}, 1, kUndecided},
        RowsCase{"no_rows", kX3p1, {}, {}, 1, kUndecided},
        RowsCase{"no_coordinates", kX3p1, {at(0, 1)}, {{1}}, 0, {kTorsion, 1}},
        RowsCase{"all_zero", kX3p1, {at(0, 1), at(0, -1)}, {{0, 0}, {0, 0}}, 2, {kTorsion, 1}},
        // One independent coordinate, made integral by N = 2: (0, 1) − (0, −1) = 2·(0, 1), of order 3.
        RowsCase{"dependent_columns", kX3p1, {at(0, 1), at(0, -1)}, {{q("1/2"), 1}, {q("-1/2"), -1}}, 2, {kTorsion, 3}},
        // Coordinates (−1, 0) − ∞ of order 2 and (0, 1) − ∞ of order 3: lcm 6. The place at
        // infinity is the origin of the odd-degree curve.
        RowsCase{"orders_combine",
                 kX3p1,
                 {at(-1, 0), at(0, 1), {0, 0, 1, 0, 2, true}},
                 {{1, 0}, {0, 1}, {-1, -1}},
                 2,
                 {kTorsion, 6}},
        // (3, 5) has infinite order: the first coordinate decides.
        RowsCase{"non_torsion_first",
                 kX3m2,
                 {at(3, 5), at(3, -5)},
                 {{1, 1}, {-1, 0}},
                 2,
                 {TorsionVerdict::Tag::NonTorsion, 1}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
