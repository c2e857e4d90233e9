/*
 * Shrinks a Gram family to a smaller exact one and searches that. Face reduction takes float
 * eigenvectors with near-zero eigenvalues, rounds them to rational vectors w, solves X·w = 0
 * exactly inside the family and hands the result to psd_search_round. Symmetry reduction averages
 * the offset and directions over the signed permutations that fix the target, searches the
 * averaged family, and falls back to face reduction on it with the float candidates it got. Floats
 * choose which subfamily to try, while the squares come from the exact check inside
 * psd_search_round.
 */
#include "real/sos_reduce.hpp"

#include <cmath>
#include <map>
#include <numeric>

#include "base/internal_error.hpp"
#include "budget/budget.hpp"

namespace quorvane::real {

namespace {

// Sparse view of an exact matrix: its non-zero entries.
using Entries = std::vector<std::pair<size_t, size_t>>;
// For a symmetric matrix both (r, k) and (k, r) are listed, so the loops over these entries need
// no mirroring step.
Entries nonzero_entries(const QMatrix& b) {
  Entries out;
  for (size_t r = 0; r < b.size(); ++r)
    for (size_t k = 0; k < b.size(); ++k)
      if (sgn(b[r][k]) != 0) out.emplace_back(r, k);
  return out;
}

// base + Σ coeffs_j·dirs_j over the non-zero entries only.
QMatrix combine(QMatrix base, const QVector& coeffs, const std::vector<QMatrix>& dirs,
                const std::vector<Entries>& support) {
  // dirs and support run in parallel and need at least as many elements as coeffs.
  for (size_t j = 0; j < coeffs.size(); ++j) {
    if (sgn(coeffs[j]) == 0) continue;
    budget_poll();
    for (auto [r, k] : support[j]) base[r][k] += coeffs[j] * dirs[j][r][k];
  }
  return base;
}

// Orbits of the index pairs (i ≤ j) under a group given by its basis maps:
// each pair's orbit number and its sign relative to the orbit's first pair;
// an orbit that some element maps onto itself with sign −1 carries only zeros.
struct PairOrbits {
  size_t n = 0;
  // SIZE_MAX marks a pair not reached yet while pair_orbits runs.
  std::vector<size_t> orbit;
  std::vector<int> sign;
  std::vector<size_t> size;
  std::vector<bool> null;
};

// Gives the position of a pair in the row-major upper triangle, the same order flatten_upper uses.
// For n = 3 the pair (1,2) gets 1·3 − 0 + 1 = 4 and (2,2) gets 2·3 − 1 + 0 = 5.
size_t pair_number(size_t n, size_t i, size_t j) {
  if (i > j) std::swap(i, j);
  return i * n - i * (i - 1) / 2 + (j - i);  // i = 0 makes the wrapped i − 1 harmless
}

// Takes each pair without an orbit and applies every map to it once. That single pass reaches the
// whole orbit only if maps lists the full group, not just generators, and the identity must be
// among them so that the pair itself gets a number. For the swap of two basis elements the pairs
// 0, 1, 2 fall into the orbits {0, 2} and {1}.
PairOrbits pair_orbits(size_t n, const std::vector<BasisMap>& maps) {
  const size_t npairs = n * (n + 1) / 2;
  std::vector<std::pair<size_t, size_t>> pairs;
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i; j < n; ++j) pairs.emplace_back(i, j);
  PairOrbits o;
  o.n = n;
  o.orbit.assign(npairs, SIZE_MAX);
  o.sign.assign(npairs, 0);
  for (size_t l = 0; l < npairs; ++l) {
    if (o.orbit[l] != SIZE_MAX) continue;
    const size_t id = o.size.size();
    o.size.push_back(0);
    o.null.push_back(false);
    const auto [i, j] = pairs[l];
    for (const BasisMap& g : maps) {
      budget_poll();
      const size_t t = pair_number(n, g[i].first, g[j].first);
      const int s = g[i].second * g[j].second;
      if (o.orbit[t] == SIZE_MAX) {
        o.orbit[t] = id;
        o.sign[t] = s;
        ++o.size[id];
      } else if (o.sign[t] != s) {
        // The same pair was reached with both signs. With basis {1, x} and the flip x ↦ −x, the
        // pair (0,1) maps to itself with sign −1, so its average must be zero.
        o.null[id] = true;
      }
    }
  }
  return o;
}

// Averages over orbits instead of over group elements; the result is the same because a group hits
// each pair of an orbit equally often. Entries 3 and 5 in an orbit of size 2 with equal signs sum
// to 8 and both become 4. The stored sign is applied once when summing and again when writing
// back.
QVector average_upper(const PairOrbits& o, const QVector& v) {
  std::vector<mpq_class> sum(o.size.size(), 0);
  for (size_t l = 0; l < v.size(); ++l)
    if (sgn(v[l]) != 0) sum[o.orbit[l]] += o.sign[l] * v[l];
  QVector out(v.size(), 0);
  for (size_t l = 0; l < v.size(); ++l) {
    const size_t id = o.orbit[l];
    if (!o.null[id] && sgn(sum[id]) != 0) out[l] = o.sign[l] * sum[id] / mpq_class(o.size[id]);
  }
  return out;
}

}  // namespace

// One entry that cannot be rounded rejects the whole list, since a vector with a missing entry
// would state a different condition.
std::optional<std::vector<QVector>> rationalize_vectors(const std::vector<std::vector<double>>& vectors,
                                                        int64_t max_den) {
  std::vector<QVector> out;
  for (const auto& v : vectors) {
    QVector w;
    for (double x : v) {
      auto r = rationalize_f64(x, max_den);
      if (!r) return std::nullopt;
      w.push_back(std::move(*r));
    }
    out.push_back(std::move(w));
  }
  return out;
}

namespace {

// The members of the family with X·w = 0 for every w of the list, or nothing
// when none exists or the conditions remove no direction.
std::optional<GramFamily> kernel_face(const GramFamily& family, const std::vector<Entries>& support,
                                      const std::vector<QVector>& w) {
  const size_t c = family.directions.size(), n = family.offset.size();
  QMatrix rows;
  QVector rhs;
  for (const QVector& wt : w) {
    budget_poll();
    // bw[r][j] is entry r of directions[j]·w, so each w adds n equations in the c unknown
    // direction coefficients, with −offset·w on the right-hand side.
    QMatrix bw(n, QVector(c, 0));
    for (size_t j = 0; j < c; ++j)
      for (auto [r, k] : support[j])
        if (sgn(wt[k]) != 0) bw[r][j] += family.directions[j][r][k] * wt[k];
    for (size_t r = 0; r < n; ++r) {
      mpq_class x0w = 0;
      for (size_t k = 0; k < n; ++k)
        if (sgn(wt[k]) != 0 && sgn(family.offset[r][k]) != 0) x0w += family.offset[r][k] * wt[k];
      rows.push_back(std::move(bw[r]));
      rhs.push_back(-x0w);
    }
  }
  auto sol = solve_affine(rows, rhs);
  // An unchanged number of directions would only repeat the search already made. An empty
  // nullspace is accepted: the face is then a single matrix, which psd_search_round checks
  // directly.
  if (!sol || sol->nullspace.size() >= c) return std::nullopt;
  GramFamily reduced{family.nvars, family.basis, family.target, {}, {}};
  // The new offset is the old family at the particular solution and the new directions are
  // nullspace combinations of the old ones, so each member of the face is still a member of the
  // original family.
  reduced.offset = combine(family.offset, sol->particular, family.directions, support);
  for (const QVector& z : sol->nullspace)
    reduced.directions.push_back(combine(QMatrix(n, QVector(n, 0)), z, family.directions, support));
  return reduced;
}

// A basis, in reduced echelon form, of the span of the eigenvectors of the k
// eigenvalues of smallest absolute value. When that span is a rational
// subspace this basis is rational with small denominators (an orthonormal
// eigenbasis of it usually is not).
std::vector<std::vector<double>> echelon_kernel(const SymEigen& e, const std::vector<size_t>& order, size_t k) {
  const size_t n = e.values.size();
  std::vector<std::vector<double>> rows;
  for (size_t i = 0; i < k; ++i) rows.push_back(e.vectors[order[i]]);
  size_t r = 0;
  for (size_t g = 0; g < n && r < rows.size(); ++g) {
    // Picking the largest remaining entry as pivot keeps the division below from magnifying float
    // noise.
    size_t best = r;
    for (size_t i = r; i < rows.size(); ++i)
      if (std::fabs(rows[i][g]) > std::fabs(rows[best][g])) best = i;
    if (std::fabs(rows[best][g]) < 1e-9) continue;
    std::swap(rows[best], rows[r]);
    const double inv = 1 / rows[r][g];
    for (double& v : rows[r]) v *= inv;
    // Rows above the pivot are cleared too, which makes the form reduced. The rows (0.6, 0.8) and
    // (−0.8, 0.6) become (1, 0) and (0, 1), whose entries round exactly.
    for (size_t i = 0; i < rows.size(); ++i) {
      if (i == r || rows[i][g] == 0) continue;
      const double f = rows[i][g];
      for (size_t j = 0; j < n; ++j) rows[i][j] -= f * rows[r][j];
      rows[i][g] = 0;
    }
    ++r;
  }
  // Rows that never got a pivot depend on the others up to the tolerance and are dropped.
  rows.resize(r);
  return rows;
}

// Face reduction by whole kernels: for each kernel size from the largest
// numerically plausible one down, the rounded echelon basis of the
// near-kernel gives a face to search (the exact check decides).
std::optional<std::vector<WeightedSquare>> rational_kernel_retry(const GramFamily& family,
                                                                 const std::vector<Entries>& support,
                                                                 const std::vector<FMatrix>& candidates) {
  // The mean of the nearly PSD candidates lies in the family, and its kernel
  // is the intersection of theirs: closer to the common kernel of the face
  // than the kernel of any one boundary point.
  std::vector<FMatrix> tries;
  FMatrix mean(family.offset.size());
  size_t used = 0;
  for (const FMatrix& c : candidates)
    if (min_eigenvalue(c) >= -1e-7) {
      for (size_t i = 0; i < mean.a.size(); ++i) mean.a[i] += c.a[i];
      ++used;
    }
  // A mean of one matrix would just be that matrix again.
  if (used > 1) {
    for (double& v : mean.a) v /= double(used);
    tries.push_back(std::move(mean));
  }
  for (size_t ci = 0; ci < std::min<size_t>(2, candidates.size()); ++ci) tries.push_back(candidates[ci]);
  // Counts calls of psd_search_round over all tries together; kernel sizes that give no face cost
  // nothing here.
  int searches = 3;
  for (const FMatrix& candidate : tries) {
    const SymEigen e = symmetric_eigen(candidate);
    // Starting at 1 keeps the threshold below from shrinking under 1e-4 for matrices with small
    // entries.
    double top = 1;
    for (double v : e.values) top = std::max(top, std::fabs(v));
    std::vector<size_t> order(e.values.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return std::fabs(e.values[a]) < std::fabs(e.values[b]); });
    // Eigenvalues 0, 2e-5, 0.3 and 5 give the threshold 5e-4 and so kmax = 2. NaN eigenvalues fail
    // the comparison, leave kmax at 0 and skip the candidate.
    size_t kmax = 0;
    while (kmax < order.size() && std::fabs(e.values[order[kmax]]) <= 1e-4 * top) ++kmax;
    // A kernel of full size would force X = 0.
    if (kmax == order.size()) continue;
    for (size_t k = kmax; k >= 1; --k) {
      budget_poll();
      const auto kernel = echelon_kernel(e, order, k);
      for (int64_t bound : {int64_t(64), int64_t(4096), int64_t(65536)}) {
        auto w = rationalize_vectors(kernel, bound);
        if (!w) continue;
        auto reduced = kernel_face(family, support, *w);
        // No face for this kernel size, so go on with one eigenvector fewer.
        if (!reduced) break;
        if (auto squares = psd_search_round(*reduced).squares) return squares;
        if (--searches == 0) return std::nullopt;
        break;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

// Tries whole kernels in echelon form first, then the plain eigenvectors of the two leading
// candidates, taking the one, two or three with eigenvalues nearest zero.
std::optional<std::vector<WeightedSquare>> face_reduction_retry(const GramFamily& family,
                                                                const std::vector<FMatrix>& candidates) {
  std::vector<Entries> support;
  for (const QMatrix& b : family.directions) support.push_back(nonzero_entries(b));
  const size_t ncand = std::min<size_t>(2, candidates.size());
  if (auto squares = rational_kernel_retry(family, support, candidates)) return squares;
  // This limit is separate from the one in rational_kernel_retry and drops only when a search has
  // run and failed.
  int budget = 3;
  for (size_t ci = 0; ci < ncand; ++ci) {
    if (budget == 0) return std::nullopt;
    const auto kernel = smallest_eigenvectors(candidates[ci], 3);
    for (size_t m = 1; m <= 3 && m <= kernel.size(); ++m)
      for (int64_t bound : {int64_t(64), int64_t(4096)}) {
        budget_poll();
        auto w = rationalize_vectors({kernel.begin(), kernel.begin() + m}, bound);
        if (!w) continue;
        auto reduced = kernel_face(family, support, *w);
        if (!reduced) continue;
        if (budget == 0) return std::nullopt;
        if (auto squares = psd_search_round(*reduced).squares) return squares;
        --budget;
      }
  }
  return std::nullopt;
}

// Swaps each remaining element into position d, recurses and swaps back. The first path swaps
// nothing, so the identity comes first, which symmetry_group passes on. Zero variables give one
// empty permutation.
std::vector<std::vector<size_t>> all_permutations(size_t nvars) {
  std::vector<std::vector<size_t>> out;
  std::vector<size_t> cur(nvars);
  for (size_t i = 0; i < nvars; ++i) cur[i] = i;
  auto rec = [&](auto& self, size_t d) -> void {
    if (d == nvars) {
      out.push_back(cur);
      return;
    }
    for (size_t i = d; i < nvars; ++i) {
      std::swap(cur[d], cur[i]);
      self(self, d + 1);
      std::swap(cur[d], cur[i]);
    }
  };
  rec(rec, 0);
  return out;
}

// Moves each exponent to its new variable; only odd powers of a negated variable change the sign.
// With perm (1, 0) and signs (−1, +1), the exponents (3, 1) become (1, 3) with sign −1.
std::pair<Exponents, int> permute_monomial(const SignedPermutation& g, const Exponents& e) {
  Exponents out(e.size(), 0);
  int sign = 1;
  for (size_t l = 0; l < e.size(); ++l) {
    out[g.perm[l]] = e[l];
    if (g.signs[l] < 0 && e[l] % 2) sign = -sign;
  }
  return {std::move(out), sign};
}

// The basis must contain the image of each of its monomials under g; a missing image is fatal.
BasisMap basis_permutation(const SignedPermutation& g, const std::vector<Exponents>& basis) {
  std::map<Exponents, size_t> index;
  for (size_t i = 0; i < basis.size(); ++i) index.emplace(basis[i], i);
  BasisMap map;
  for (const Exponents& e : basis) {
    auto [image, sign] = permute_monomial(g, e);
    auto it = index.find(image);
    if (it == index.end()) fatal("basis is closed under variable permutation/sign flip");
    map.emplace_back(it->second, sign);
  }
  return map;
}

// Tests permutations on the support alone before trying signs, which spares 2^n sign choices for
// each one that fails. At the cap of 6 variables there are 720·64 = 46080 signed permutations.
std::vector<SignedPermutation> symmetry_group(const RatPoly& p) {
  const size_t n = p.nvars;
  if (n == 0 || n > 6) return {};
  std::vector<SignedPermutation> group;
  for (const auto& perm : all_permutations(n)) {
    budget_poll();
    // The support must be invariant whatever the signs.
    const SignedPermutation plain{perm, std::vector<int8_t>(n, 1)};
    bool support_ok = true;
    for (const auto& [e, c] : p.terms)
      if (!p.terms.count(permute_monomial(plain, e).first)) {
        support_ok = false;
        break;
      }
    if (!support_ok) continue;
    // Bit l of choice negates x_l: for n = 2, choice 2 gives the signs (+1, −1).
    for (uint32_t choice = 0; choice < (1u << n); ++choice) {
      budget_poll();
      SignedPermutation g{perm, std::vector<int8_t>(n, 1)};
      for (size_t l = 0; l < n; ++l)
        if (choice >> l & 1) g.signs[l] = -1;
      bool ok = true;
      // Checking the images of p's own terms is enough: distinct monomials have distinct images,
      // so the finite support maps onto itself.
      for (const auto& [e, c] : p.terms) {
        auto [image, sign] = permute_monomial(g, e);
        if (p.coeff(image) != sign * c) {
          ok = false;
          break;
        }
      }
      if (ok) group.push_back(std::move(g));
    }
  }
  return group;
}

// x must be symmetric, as only its upper triangle is read, and maps must hold the whole group.
QMatrix reynolds_average(const QMatrix& x, const std::vector<BasisMap>& maps) {
  const size_t n = x.size();
  return symmetric_from_upper(n, average_upper(pair_orbits(n, maps), flatten_upper(x)));
}

std::optional<std::vector<WeightedSquare>> symmetry_reduction(const GramFamily& family) {
  const std::vector<SignedPermutation> group = symmetry_group(family.target);
  // A group with just the identity would average nothing.
  if (group.size() <= 1) return std::nullopt;
  std::vector<BasisMap> maps;
  for (const SignedPermutation& g : group) maps.push_back(basis_permutation(g, family.basis));
  const size_t n = family.offset.size(), c = family.directions.size();
  const PairOrbits orbits = pair_orbits(n, maps);
  QMatrix rows;
  for (const QMatrix& b : family.directions) {
    budget_poll();
    rows.push_back(average_upper(orbits, flatten_upper(b)));
  }
  // Averaged directions can coincide or vanish, so elimination keeps r independent rows that span
  // them.
  const size_t r = gauss_jordan(rows, n * (n + 1) / 2).size();
  // With no direction lost, the symmetric family is no smaller than the one given.
  if (r >= c) return std::nullopt;
  GramFamily sym{family.nvars, family.basis, family.target, {}, {}};
  // The target is invariant under the group, so the averaged offset still reproduces it.
  sym.offset = symmetric_from_upper(n, average_upper(orbits, flatten_upper(family.offset)));
  for (size_t k = 0; k < r; ++k) sym.directions.push_back(symmetric_from_upper(n, rows[k]));
  PsdSearchOutcome outcome = psd_search_round(sym);
  if (outcome.squares) return outcome.squares;
  if (outcome.candidates.empty()) return std::nullopt;
  return face_reduction_retry(sym, outcome.candidates);
}

}  // namespace quorvane::real
