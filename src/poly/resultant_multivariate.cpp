#include "poly/resultant_multivariate.hpp"

#include <flint/fmpz_poly.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "errors/size_limit_error.hpp"
#include "flint/integer.hpp"
#include "flint/poly.hpp"
#include "budget/budget_step.hpp"
#include "poly/nmod_poly.hpp"
#include "poly/resultant_modular.hpp"

namespace quorvane {

namespace {

// Most points of one prime's evaluation: the interpolation through them is a
// single FLINT call, kept to a fraction of a second.
constexpr uint64_t kMaxPackedLength = uint64_t(1) << 18;
// Points evaluated at once; each point's resultant is followed by a budget poll.
constexpr size_t kPointBlock = 1024;
// Most work of one resultant, in word operations summed over its primes and
// points: a few seconds. The resultant of (x + 1)^4096 and x − y would take
// minutes; it is refused with the size error.
constexpr double kMaxResultantWork = double(uint64_t(1) << 26);

uint32_t slot(const ExpVec& v, size_t i) { return i < v.size() ? v[i] : 0; }

// One polynomial as its coefficients of x^0 … x^d, each a sparse polynomial in
// the packed variable z, and a bound on the base-2 logarithm of its 1-norm.
struct Columns {
  std::vector<std::vector<std::pair<uint64_t, const mpz_class*>>> of_degree;
  double log2_norm1 = 0;
};

Columns columns(const TermMap& p, size_t var, const std::vector<uint64_t>& weight, size_t slots) {
  Columns out;
  uint32_t d = 0;
  for (const auto& [v, c] : p) d = std::max(d, slot(v, var));
  out.of_degree.resize(size_t(d) + 1);
  mpz_class norm = 0;
  for (const auto& [v, c] : p) {
    uint64_t z = 0;
    for (size_t j = 0; j < slots; ++j)
      if (j != var) z += uint64_t(slot(v, j)) * weight[j];
    out.of_degree[slot(v, var)].emplace_back(z, &c);
    norm += abs(c);
  }
  out.log2_norm1 = double(mpz_sizeinbase(norm.get_mpz_t(), 2));
  return out;
}

using PolyList = std::vector<std::unique_ptr<NmodPoly>>;

// The columns modulo p; absent when p divides the leading one.
std::optional<PolyList> reduce(const Columns& c, ulong p) {
  PolyList out;
  for (const auto& col : c.of_degree) {
    auto q = std::make_unique<NmodPoly>(p);
    for (const auto& [z, coeff] : col) nmod_poly_set_coeff_ui(q->p, slong(z), mpz_fdiv_ui(coeff->get_mpz_t(), p));
    out.push_back(std::move(q));
  }
  if (nmod_poly_is_zero(out.back()->p)) return std::nullopt;
  return out;
}

// Values of every column at the points; a constant column is its value
// everywhere, without the product tree of a fast evaluation.
std::vector<std::vector<ulong>> values_at(const PolyList& cols, const std::vector<ulong>& xs) {
  std::vector<std::vector<ulong>> out(cols.size(), std::vector<ulong>(xs.size()));
  for (size_t i = 0; i < cols.size(); ++i) {
    budget_poll();
    if (nmod_poly_length(cols[i]->p) <= 1)
      std::fill(out[i].begin(), out[i].end(), nmod_poly_get_coeff_ui(cols[i]->p, 0));
    else
      nmod_poly_evaluate_nmod_vec_fast(out[i].data(), cols[i]->p, xs.data(), slong(xs.size()));
  }
  return out;
}

// Word operations of one prime at n points: every column evaluated (a
// product tree of log² n per point, or Horner's rule when shorter; nothing
// for a constant), and a resultant of the two columns' degrees per point.
double work_per_prime(const Columns& a, const Columns& b, uint64_t n) {
  const double log_n = std::log2(double(n) + 1);
  double per_point = 2 * double(a.of_degree.size() + b.of_degree.size());
  for (const Columns* c : {&a, &b})
    for (const auto& col : c->of_degree) {
      uint64_t length = 0;
      for (const auto& [z, coeff] : col) length = std::max(length, z + 1);
      if (length > 1) per_point += std::min(double(length), log_n * log_n);
    }
  return double(n) * per_point;
}

// The first n points 1, 2, … where neither leading column vanishes.
std::vector<ulong> good_points(const NmodPoly& lead_a, const NmodPoly& lead_b, uint64_t n) {
  std::vector<ulong> out;
  out.reserve(n);
  ulong next = 1;
  while (out.size() < n) {
    budget_poll();
    std::vector<ulong> xs(std::min<uint64_t>(n - out.size() + 16, kPointBlock));
    for (ulong& x : xs) x = next++;
    std::vector<ulong> va(xs.size()), vb(xs.size());
    nmod_poly_evaluate_nmod_vec_fast(va.data(), lead_a.p, xs.data(), slong(xs.size()));
    nmod_poly_evaluate_nmod_vec_fast(vb.data(), lead_b.p, xs.data(), slong(xs.size()));
    for (size_t k = 0; k < xs.size() && out.size() < n; ++k)
      if (va[k] != 0 && vb[k] != 0) out.push_back(xs[k]);
  }
  return out;
}

// res_x modulo p into `out`, a polynomial in z of length at most n; false for
// an unusable prime (one dividing a leading column).
bool resultant_mod_p(const Columns& a, const Columns& b, uint64_t n, ulong p, NmodPoly& out) {
  auto ap = reduce(a, p);
  auto bp = reduce(b, p);
  if (!ap || !bp) return false;
  const std::vector<ulong> xs = good_points(*ap->back(), *bp->back(), n);
  std::vector<ulong> ys(xs.size());
  NmodPoly at(p), bt(p);
  for (size_t first = 0; first < xs.size(); first += kPointBlock) {
    const std::vector<ulong> block(xs.begin() + first, xs.begin() + std::min(xs.size(), first + kPointBlock));
    const auto va = values_at(*ap, block), vb = values_at(*bp, block);
    for (size_t k = 0; k < block.size(); ++k) {
      budget_poll();
      nmod_poly_zero(at.p);
      nmod_poly_zero(bt.p);
      for (size_t i = 0; i < va.size(); ++i) nmod_poly_set_coeff_ui(at.p, slong(i), va[i][k]);
      for (size_t i = 0; i < vb.size(); ++i) nmod_poly_set_coeff_ui(bt.p, slong(i), vb[i][k]);
      ys[first + k] = nmod_poly_resultant(at.p, bt.p);
    }
  }
  budget_step_or_throw();
  nmod_poly_interpolate_nmod_vec_fast(out.p, xs.data(), ys.data(), slong(xs.size()));
  return true;
}

}  // namespace

std::optional<TermMap> multivariate_resultant(const TermMap& a, const TermMap& b, size_t slots, size_t var) {
  budget_step_or_throw();
  uint32_t da = 0, db = 0;
  for (const auto& [v, c] : a) da = std::max(da, slot(v, var));
  for (const auto& [v, c] : b) db = std::max(db, slot(v, var));
  // Kronecker substitution y_j = z^weight_j, with room for the resultant's
  // degree in y_j: at most deg_x(b)·deg_yj(a) + deg_x(a)·deg_yj(b).
  std::vector<uint64_t> base(slots, 1), weight(slots, 0);
  double length = 1;
  for (size_t j = 0; j < slots; ++j) {
    if (j == var) continue;
    uint64_t ea = 0, eb = 0;
    for (const auto& [v, c] : a) ea = std::max<uint64_t>(ea, slot(v, j));
    for (const auto& [v, c] : b) eb = std::max<uint64_t>(eb, slot(v, j));
    base[j] = uint64_t(db) * ea + uint64_t(da) * eb + 1;
    weight[j] = uint64_t(length);
    length *= double(base[j]);
    if (length > double(kMaxPackedLength)) return std::nullopt;
  }
  const uint64_t n = uint64_t(length);
  const Columns ca = columns(a, var, weight, slots), cb = columns(b, var, weight, slots);
  // Every coefficient of a determinant is bounded by the product over its
  // rows of their 1-norms: deg_x(b) rows of a, deg_x(a) rows of b.
  const double bound_bits = double(db) * ca.log2_norm1 + double(da) * cb.log2_norm1 + 3;
  const double primes = bound_bits / double(FLINT_BITS - 2) + 1;
  if (primes * work_per_prime(ca, cb, n) > kMaxResultantWork)
    throw errors::SizeLimitError("resultant: the evaluation would pass the work limit");
  FmpzPoly r;
  Fmpz modulus;
  fmpz_one(modulus.get());
  for (size_t i = 0; double(fmpz_bits(modulus.get())) <= bound_bits; ++i) {
    budget_step_or_throw();
    const ulong p = resultant_prime(i);
    NmodPoly rp(p);
    if (!resultant_mod_p(ca, cb, n, p, rp)) continue;
    fmpz_poly_CRT_ui(r.get(), r.get(), modulus.get(), rp.p, 1);
    fmpz_mul_ui(modulus.get(), modulus.get(), p);
  }
  TermMap out;
  for (int64_t k = 0; k < r.length(); ++k) {
    const fmpz* c = r.get()->coeffs + k;
    if (fmpz_is_zero(c)) continue;
    ExpVec v;
    uint64_t rest = uint64_t(k);
    for (size_t j = 0; j < slots; ++j) {
      if (j == var) continue;
      v.push_back(uint32_t(rest % base[j]));
      rest /= base[j];
    }
    while (!v.empty() && v.back() == 0) v.pop_back();
    out.emplace(std::move(v), integer_from_fmpz(c));
  }
  return out;
}

}  // namespace quorvane
