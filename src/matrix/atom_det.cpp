#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>

#include "base/internal_error.hpp"
#include "flint/integer.hpp"
#include "matrix/entry_ring.hpp"
#include "matrix/matrix_errors.hpp"

namespace quorvane {

namespace {

// Minors are indexed by their column sets as bit masks.
constexpr size_t kMaxMinorExpansionSize = 12;

uint64_t term_count(const AtomPoly& p) { return uint64_t(fmpq_mpoly_length(p.get(), p.ctx())); }

// Most bytes of the minors of two successive rows, which the expansion by
// minors holds at once (FLINT stops the process when an allocation fails).
constexpr double kMaxMinorBytes = double(uint64_t(1) << 30);

// An upper bound on those bytes: a minor of the first k rows has at most k!
// times the product of the rows' largest term counts terms, and at most the
// monomials its degrees allow; each term an exponent vector and a coefficient.
bool minors_fit(const std::vector<AtomPoly>& a, size_t n) {
  fmpq_mpoly_ctx_struct* ctx = a.front().ctx();
  const size_t nvars = size_t(ctx->zctx->minfo->nvars);
  std::vector<double> degree_sum(nvars, 0);
  std::vector<slong> degrees(std::max<size_t>(nvars, 1)), row_degrees(nvars);
  double permutations = 1, row_terms = 1, coefficient_bits = 64, choose = 1, previous = 0;
  for (size_t k = 1; k <= n; ++k) {
    const size_t r = k - 1;
    double most_terms = 0, most_bits = 0;
    std::fill(row_degrees.begin(), row_degrees.end(), 0);
    for (size_t j = 0; j < n; ++j) {
      const AtomPoly& e = a[r * n + j];
      most_terms = std::max(most_terms, double(term_count(e)));
      const fmpq_mpoly_struct* q = e.get();
      const slong z = fmpz_mpoly_max_bits(q->zpoly);
      most_bits = std::max(most_bits, double((z < 0 ? -z : z) + fmpz_bits(fmpq_numref(q->content)) +
                                             fmpz_bits(fmpq_denref(q->content))));
      if (nvars == 0) continue;
      fmpq_mpoly_degrees_si(degrees.data(), q, ctx);
      for (size_t v = 0; v < nvars; ++v) row_degrees[v] = std::max(row_degrees[v], degrees[v]);
    }
    permutations *= double(k);
    row_terms *= most_terms;
    coefficient_bits += most_bits + std::log2(double(k));
    choose = choose * double(n - r) / double(k);
    double monomials = 1, most_degree = 0;
    for (size_t v = 0; v < nvars; ++v) {
      degree_sum[v] += double(row_degrees[v]);
      most_degree = std::max(most_degree, degree_sum[v]);
      monomials = std::min(monomials * (degree_sum[v] + 1), 1e300);
    }
    const double terms = std::min(permutations * row_terms, monomials);
    const flint_bitcnt_t exp_bits =
        std::max<flint_bitcnt_t>(MPOLY_MIN_BITS, flint_bitcnt_t(std::log2(most_degree + 1)) + 2);
    const double exp_bytes = 8.0 * double(mpoly_words_per_exp(exp_bits, ctx->zctx->minfo));
    const double term_bytes = exp_bytes + (coefficient_bits <= 62 ? 8 : 32 + coefficient_bits / 8);
    const double level = choose * terms * term_bytes;
    if (level + previous > kMaxMinorBytes) return false;
    previous = level;
  }
  return true;
}

// One fraction-free update (a·b − c·d) / e, exact. Late in an elimination
// each product of two minors alone takes a good part of a second, so the
// wall clock is read between the products, not only once per row.
std::expected<AtomPoly, BudgetError> bareiss_update(const AtomPoly& a, const AtomPoly& b, const AtomPoly& c,
                                                    const AtomPoly& d, const AtomPoly& e, const char* inexact) {
  if (auto spent = budget_spent()) return std::unexpected(*spent);
  const AtomPoly ab = a * b;
  if (auto spent = budget_spent()) return std::unexpected(*spent);
  const AtomPoly t = ab - c * d;
  if (auto spent = budget_spent()) return std::unexpected(*spent);
  auto q = t.divided_by(e);
  if (!q) fatal(inexact);
  return std::move(*q);
}

// Bareiss multiplies two minors before it divides, and with many distinct
// atoms (a matrix of symbols) that product is far larger than the
// determinant: 8 × 8 symbols form products of 25 million terms for a result
// of 40320. Small grids of entries of one or two terms go by minors instead,
// when all their minors fit in memory.
bool prefers_minors(const std::vector<AtomPoly>& a, size_t n) {
  if (n > kMaxMinorExpansionSize) return false;
  uint64_t terms = 0;
  for (const AtomPoly& e : a) terms += term_count(e);
  return terms <= 2 * a.size() && minors_fit(a, n);
}

// Expansion along the rows, each minor of the first k rows formed once from
// the minors of the first k − 1: n·2^(n−1) products of a minor by one entry,
// and no intermediate larger than a minor. In the last rows a minor has
// millions of terms, so the clock is read before each product and each sum.
std::expected<AtomPoly, BudgetError> det_by_minors(const std::vector<AtomPoly>& a, size_t n) {
  auto ring = a.front().ring();
  absl::flat_hash_map<uint32_t, AtomPoly> minors;  // of the rows so far, by column set
  minors.emplace(0u, AtomPoly::constant(ring, 1));
  for (size_t r = 0; r < n; ++r) {
    absl::flat_hash_map<uint32_t, AtomPoly> next;
    for (const auto& [columns, minor] : minors) {
      if (auto b = budget_step()) return std::unexpected(*b);
      for (size_t j = 0; j < n; ++j) {
        const uint32_t bit = uint32_t(1) << j;
        const AtomPoly& entry = a[r * n + j];
        if ((columns & bit) || entry.is_zero()) continue;
        // Cofactor sign of entry (r, j) in the minor on columns ∪ {j}: the
        // row is the last (r), the column the count of smaller ones.
        const bool negative = (r + size_t(std::popcount(columns & (bit - 1)))) % 2 == 1;
        if (auto spent = budget_spent()) return std::unexpected(*spent);
        AtomPoly term = negative ? -entry * minor : entry * minor;
        auto [it, fresh] = next.try_emplace(columns | bit, term);
        if (fresh) continue;
        if (auto spent = budget_spent()) return std::unexpected(*spent);
        it->second = it->second + term;
      }
    }
    absl::erase_if(next, [](const auto& kv) { return kv.second.is_zero(); });
    minors = std::move(next);
  }
  auto full = minors.find(uint32_t((uint64_t(1) << n) - 1));
  return full == minors.end() ? AtomPoly::constant(ring, 0) : full->second;
}

}  // namespace

std::expected<AtomPoly, BudgetError> atom_det(std::vector<AtomPoly> a, size_t n) {
  if (a.size() != n * n || n == 0) fatal("atom_det: grid is not n × n with n ≥ 1");
  if (prefers_minors(a, n)) return det_by_minors(a, n);
  auto ring = a.front().ring();
  bool negate = false;
  AtomPoly prev = AtomPoly::constant(ring, 1);
  auto at = [&](size_t r, size_t c) -> AtomPoly& { return a[r * n + c]; };
  for (size_t k = 0; k + 1 < n; ++k) {
    if (at(k, k).is_zero()) {
      size_t p = k + 1;
      while (p < n && at(p, k).is_zero()) ++p;
      if (p == n) return AtomPoly::constant(ring, 0);
      for (size_t c = 0; c < n; ++c) std::swap(at(k, c), at(p, c));
      negate = !negate;
    }
    for (size_t i = k + 1; i < n; ++i) {
      if (auto b = budget_step()) return std::unexpected(*b);
      for (size_t j = k + 1; j < n; ++j) {
        auto q = bareiss_update(at(i, j), at(k, k), at(i, k), at(k, j), prev, "atom_det: inexact Bareiss division");
        if (!q) return std::unexpected(q.error());
        at(i, j) = std::move(*q);
      }
    }
    prev = at(k, k);
  }
  AtomPoly d = at(n - 1, n - 1);
  return negate ? -d : d;
}

namespace {

using InverseParts = std::expected<std::optional<AtomInverse>, BudgetError>;

// Up to this size the inverse is built from minors shared between the
// cofactors: about 3·n·2^(n−1) products of small minors and no division.
// The count doubles with every row, so larger grids are eliminated.
constexpr size_t kMaxSharedMinorSize = 7;

// For every set of rows (a bit mask), the minor on those rows and as many
// columns, the first ones (leading) or the last ones; a full set of rows has
// no trailing minor computed. Each is expanded along the block's column
// next to the smaller block.
std::expected<std::vector<AtomIntPoly>, BudgetError> column_block_minors(const std::vector<AtomIntPoly>& a, size_t n,
                                                                         const std::shared_ptr<AtomRing>& ring,
                                                                         bool leading) {
  const size_t sets = size_t(1) << n;
  std::vector<AtomIntPoly> m;
  m.reserve(sets);
  m.push_back(AtomIntPoly::constant(ring, 1));
  for (size_t mask = 1; mask < sets; ++mask) {
    if (auto b = budget_step()) return std::unexpected(*b);
    const size_t k = size_t(std::popcount(mask));
    AtomIntPoly acc(ring);
    if (!leading && k == n) {
      m.push_back(std::move(acc));
      continue;
    }
    const size_t col = leading ? k - 1 : n - k;
    const size_t col_in_block = leading ? k - 1 : 0;
    for (size_t r = 0, p = 0; r < n; ++r) {
      if (!(mask >> r & 1)) continue;
      const AtomIntPoly& e = a[r * n + col];
      const AtomIntPoly& sub = m[mask & ~(size_t(1) << r)];
      if (!e.is_zero() && !sub.is_zero()) {
        if ((p + col_in_block) % 2)
          acc -= e * sub;
        else
          acc += e * sub;
      }
      ++p;
    }
    m.push_back(std::move(acc));
  }
  return m;
}

// Row r times the least common denominator s_r of its coefficients: the
// minors of these integer rows are the minors of A times the scales of their
// rows.
std::vector<Fmpz> row_scales(const std::vector<AtomPoly>& a, size_t n) {
  std::vector<Fmpz> scales(n);
  for (size_t r = 0; r < n; ++r) {
    fmpz_one(scales[r].get());
    for (size_t j = 0; j < n; ++j) fmpz_lcm(scales[r].get(), scales[r].get(), fmpq_denref(a[r * n + j].get()->content));
  }
  return scales;
}

// The same denominator and numerators as elimination, from the adjugate:
// cofactor (i, j) by Laplace's expansion along the first j columns, a sum
// over the j-row subsets S of the other rows of ± leading(S)·trailing(rest).
InverseParts shared_minor_inverse(const std::vector<AtomPoly>& a, size_t n) {
  const auto& ring = a.front().ring();
  const std::vector<Fmpz> scales = row_scales(a, n);
  std::vector<AtomIntPoly> ai;
  ai.reserve(n * n);
  for (size_t k = 0; k < n * n; ++k) ai.push_back(AtomIntPoly::scaled(a[k], scales[k / n].get()));
  auto leading = column_block_minors(ai, n, ring, true);
  if (!leading) return std::unexpected(leading.error());
  const size_t all = (size_t(1) << n) - 1;
  if ((*leading)[all].is_zero()) return std::optional<AtomInverse>{};
  auto trailing = column_block_minors(ai, n, ring, false);
  if (!trailing) return std::unexpected(trailing.error());
  // Elimination's last pivot is det A times the sign of its row exchanges:
  // at step k it takes the first remaining row whose leading minor with the
  // rows already taken is nonzero.
  bool negate = false;
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t(0));
  size_t taken = 0;
  for (size_t k = 0; k < n; ++k) {
    size_t p = k;
    while (p < n && (*leading)[taken | size_t(1) << order[p]].is_zero()) ++p;
    if (p == n) fatal("atom_inverse: no pivot beside a nonzero determinant");
    if (p != k) {
      std::swap(order[k], order[p]);
      negate = !negate;
    }
    taken |= size_t(1) << order[k];
  }
  std::vector<AtomIntPoly> minor;
  minor.reserve(n * n);
  for (size_t k = 0; k < n * n; ++k) minor.emplace_back(ring);
  for (size_t i = 0; i < n; ++i) {
    const size_t rows = all & ~(size_t(1) << i);
    for (size_t s = rows;; s = (s - 1) & rows) {
      if (auto b = budget_step()) return std::unexpected(*b);
      const AtomIntPoly& l = (*leading)[s];
      const AtomIntPoly& r = (*trailing)[rows & ~s];
      if (!l.is_zero() && !r.is_zero()) {
        const size_t j = size_t(std::popcount(s));
        size_t positions = j * (j - 1) / 2;  // of the columns 0 … j − 1
        for (size_t t = 0; t < n; ++t)
          if (s >> t & 1) positions += t < i ? t : t - 1;
        AtomIntPoly& m = minor[i * n + j];
        if (positions % 2)
          m -= l * r;
        else
          m += l * r;
      }
      if (s == 0) break;
    }
  }
  // Undo the row scales: det A is the full minor over all of them, minor
  // (i, j) over all but row i's.
  Fmpz all_scales, others;
  fmpz_one(all_scales.get());
  for (const Fmpz& s : scales) fmpz_mul(all_scales.get(), all_scales.get(), s.get());
  const AtomPoly det = (*leading)[all].divided_by(all_scales.get());
  // The numerators are ± adj A, with adj A (j, i) = (−1)^(i+j) minor (i, j).
  AtomInverse out{negate ? -det : det, std::vector<AtomPoly>(n * n, AtomPoly::constant(ring, 0))};
  for (size_t i = 0; i < n; ++i) {
    fmpz_divexact(others.get(), all_scales.get(), scales[i].get());
    for (size_t j = 0; j < n; ++j) {
      const AtomPoly m = minor[i * n + j].divided_by(others.get());
      out.numerators[j * n + i] = ((i + j) % 2 == 1) != negate ? -m : m;
    }
  }
  return std::optional<AtomInverse>{std::move(out)};
}

InverseParts eliminated_inverse(const std::vector<AtomPoly>& a, size_t n) {
  auto ring = a.front().ring();
  const size_t w = 2 * n;
  std::vector<AtomPoly> g;
  g.reserve(n * w);
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) g.push_back(a[i * n + j]);
    for (size_t j = 0; j < n; ++j) g.push_back(AtomPoly::constant(ring, i == j ? 1 : 0));
  }
  auto at = [&](size_t r, size_t c) -> AtomPoly& { return g[r * w + c]; };
  // Bareiss below the diagonal of [A | I] gives [U | R] with U upper
  // triangular, R = L·P for the row exchanges P, and U's last diagonal entry
  // ± det A. Eliminating above the diagonal as well would cost about twice
  // as many products of the largest minors.
  AtomPoly prev = AtomPoly::constant(ring, 1);
  for (size_t k = 0; k < n; ++k) {
    size_t p = k;
    while (p < n && at(p, k).is_zero()) ++p;
    if (p == n) return std::optional<AtomInverse>{};
    if (p != k)
      for (size_t c = 0; c < w; ++c) std::swap(at(k, c), at(p, c));
    for (size_t i = k + 1; i < n; ++i) {
      if (auto b = budget_step()) return std::unexpected(*b);
      for (size_t j = k + 1; j < w; ++j) {
        auto q = bareiss_update(at(k, k), at(i, j), at(i, k), at(k, j), prev, "atom_inverse: inexact fraction-free division");
        if (!q) return std::unexpected(q.error());
        at(i, j) = std::move(*q);
      }
    }
    prev = at(k, k);
  }
  // X = d·A⁻¹ = d·U⁻¹·R with d = U's last pivot: its last row is R's, the
  // others follow by back substitution, each division exact because X is
  // the adjugate up to sign.
  std::vector<AtomPoly> x(n * n, AtomPoly::constant(ring, 0));
  for (size_t c = 0; c < n; ++c) x[(n - 1) * n + c] = at(n - 1, n + c);
  for (size_t i = n - 1; i-- > 0;) {
    if (auto b = budget_step()) return std::unexpected(*b);
    for (size_t c = 0; c < n; ++c) {
      // Each product of two large minors takes a good part of a second.
      AtomPoly s = prev * at(i, n + c);
      for (size_t j = i + 1; j < n; ++j) {
        if (auto spent = budget_spent()) return std::unexpected(*spent);
        s = s - at(i, j) * x[j * n + c];
      }
      if (auto spent = budget_spent()) return std::unexpected(*spent);
      auto q = s.divided_by(at(i, i));
      if (!q) fatal("atom_inverse: inexact back substitution");
      x[i * n + c] = std::move(*q);
    }
  }
  return std::optional<AtomInverse>{AtomInverse{std::move(prev), std::move(x)}};
}

}  // namespace

std::expected<std::optional<AtomInverse>, BudgetError> atom_inverse(const std::vector<AtomPoly>& a, size_t n) {
  if (a.size() != n * n || n == 0) fatal("atom_inverse: grid is not n × n with n ≥ 1");
  return n <= kMaxSharedMinorSize ? shared_minor_inverse(a, n) : eliminated_inverse(a, n);
}

std::expected<std::vector<AtomPoly>, BudgetError> atom_charpoly(const std::vector<AtomPoly>& a, size_t n) {
  if (a.size() != n * n || n == 0) fatal("atom_charpoly: grid is not n × n with n ≥ 1");
  auto ring = a.front().ring();
  auto at = [&](size_t r, size_t c) -> const AtomPoly& { return a[r * n + c]; };
  std::vector<AtomPoly> coeffs{AtomPoly::constant(ring, 1), -at(0, 0)};
  for (size_t r = 1; r < n; ++r) {
    // First column of the Toeplitz factor: 1, −a_rr, −R·S, −R·A·S, …, −R·A^(r−1)·S.
    std::vector<AtomPoly> q{AtomPoly::constant(ring, 1), -at(r, r)};
    std::vector<AtomPoly> v;
    for (size_t i = 0; i < r; ++i) v.push_back(at(i, r));
    for (size_t k = 0; k < r; ++k) {
      if (auto b = budget_step()) return std::unexpected(*b);
      AtomPoly dot = AtomPoly::constant(ring, 0);
      for (size_t j = 0; j < r; ++j) dot = dot + at(r, j) * v[j];
      q.push_back(-dot);
      if (k + 1 == r) break;
      std::vector<AtomPoly> w;
      w.reserve(r);
      for (size_t i = 0; i < r; ++i) {
        AtomPoly s = AtomPoly::constant(ring, 0);
        for (size_t j = 0; j < r; ++j) s = s + at(i, j) * v[j];
        w.push_back(std::move(s));
      }
      v = std::move(w);
    }
    std::vector<AtomPoly> next;
    next.reserve(r + 2);
    for (size_t i = 0; i < r + 2; ++i) {
      AtomPoly s = AtomPoly::constant(ring, 0);
      for (size_t j = 0; j <= i && j < coeffs.size(); ++j) s = s + q[i - j] * coeffs[j];
      next.push_back(std::move(s));
    }
    coeffs = std::move(next);
  }
  return coeffs;
}

}  // namespace quorvane
