/*
 * Decides torsion for a divisor whose residues are vectors of rational coordinates, one coordinate
 * at a time. The rows go into one matrix, entries first and places after them, and row reduction
 * picks independent columns. Each picked column is scaled to integers, written into copies of the
 * entries and places, and handed to jacobian_torsion_order. The orders are merged by lcm, and the
 * first verdict other than Torsion ends the loop.
 */
#include "integrate/algebraic/curves/trager_log.hpp"

#include <numeric>

#include "budget/budget.hpp"
#include "integrate/algebraic/curves/jacobian_torsion.hpp"

namespace quorvane {

namespace {

constexpr TorsionVerdict kUndecided{TorsionVerdict::Tag::Undecided, 1};
// Coordinates per row (the degree of an octic residue field is 8) and rows
// (places of one divisor): the elimination is cubic in them.
constexpr uint64_t kMaxCoordinates = 64;
constexpr size_t kMaxRows = 256;

using Matrix = std::vector<std::vector<mpq_class>>;

// The pivot columns of M's reduced row echelon form: a maximal set of
// independent coordinates, in increasing order.
std::vector<size_t> pivot_columns(Matrix m, size_t k) {
  // m is a by-value copy, so the elimination leaves the caller's rows intact and the original
  // coordinates can still be read at the pivot columns.
  std::vector<size_t> pivots;
  size_t pos = 0;
  for (size_t t = 0; t < k && pos < m.size(); ++t) {
    budget_poll();
    size_t r = pos;
    while (r < m.size() && m[r][t] == 0) ++r;
    if (r == m.size()) continue;
    std::swap(m[pos], m[r]);
    // Copied, not referenced: the next loop turns m[pos][t] into 1 while later entries still need
    // the old value.
    const mpq_class lead = m[pos][t];
    for (mpq_class& v : m[pos]) v /= lead;
    for (size_t s = 0; s < m.size(); ++s) {
      budget_poll();
      if (s == pos || m[s][t] == 0) continue;
      const mpq_class f = m[s][t];
      // Starting at t is enough, since the pivot row is already zero in every column to its left.
      for (size_t j = t; j < k; ++j) m[s][j] -= f * m[pos][j];
    }
    pivots.push_back(t);
    ++pos;
  }
  return pivots;
}

}  // namespace

TorsionVerdict trager_log_part(const QPoly& p, const std::vector<PlaceResidue>& entries, const Matrix& entry_rows,
                               const std::vector<ResiduePlace>& places, const Matrix& place_rows, uint64_t k) {
  if (entries.size() != entry_rows.size() || places.size() != place_rows.size()) return kUndecided;
  const size_t e = entries.size() + places.size();
  if (e == 0 || e > kMaxRows || k > kMaxCoordinates) return kUndecided;
  if (k == 0) return {TorsionVerdict::Tag::Torsion, 1};

  Matrix m;
  for (const Matrix* rows : {&entry_rows, &place_rows})
    for (const auto& row : *rows) {
      budget_poll();
      std::vector<mpq_class> padded(k, mpq_class(0));
      for (size_t i = 0; i < k && i < row.size(); ++i) padded[i] = row[i];
      m.push_back(std::move(padded));
    }
  const std::vector<size_t> pivots = pivot_columns(m, k);
  if (pivots.empty()) return {TorsionVerdict::Tag::Torsion, 1};

  uint64_t order = 1;
  for (size_t o : pivots) {
    budget_poll();
    // N makes the coordinate divisor integral.
    mpz_class n = 1;
    // Residues 1/2 and 1/3 give n = 6 and the integers 3 and 2.
    for (const auto& row : m) mpz_lcm(n.get_mpz_t(), n.get_mpz_t(), row[o].get_den_mpz_t());
    std::vector<PlaceResidue> coordinate_entries = entries;
    for (size_t j = 0; j < entries.size(); ++j) coordinate_entries[j].residue = n * m[j][o];
    std::vector<ResiduePlace> coordinate_places = places;
    for (size_t j = 0; j < places.size(); ++j)
      coordinate_places[j].coefficient = mpz_class(n * m[entries.size() + j][o]);
    const auto v = jacobian_torsion_order(2, p, coordinate_entries, coordinate_places);
    if (!v) return kUndecided;
    if (v->tag != TorsionVerdict::Tag::Torsion) return {v->tag, 1};
    // An lcm that divides first: 4 and 6 give 4 / 2 * 6 = 12. The order is at most UINT32_MAX on
    // entry, so the 64-bit product can be formed before it is compared.
    order = order / std::gcd(order, uint64_t(v->order)) * v->order;
    if (order > UINT32_MAX) return kUndecided;
  }
  return {TorsionVerdict::Tag::Torsion, uint32_t(order)};
}

}  // namespace quorvane
