#include "lattice/lll.hpp"

#include <optional>

#include "budget/budget.hpp"
#include "errors/polynomial_codes.hpp"

namespace quorvane {

errors::CodedError LatticeErrorKind::coded() const {
  switch (variant) {
    case RowLengthMismatch:
      return errors::coded(errors::kLatticeErrors, variant,
                           {std::to_string(row), std::to_string(actual), std::to_string(expected)});
    case Aborted:
      return errors::coded(errors::kLatticeErrors, variant, {std::to_string(count)});
    default:
      return errors::coded(errors::kLatticeErrors, variant);
  }
}

std::string LatticeErrorKind::message() const { return coded().message; }

namespace {

constexpr uint64_t kMaxIterations = 2'000'000;
constexpr uint64_t kMaxReductionSteps = 100'000;

using Failure = std::unexpected<LatticeErrorKind>;

LatticeErrorKind aborted(uint64_t count) { return {LatticeErrorKind::Aborted, 0, 0, 0, count, {}}; }

mpz_class round_half_away(const mpz_class& a, const mpz_class& d);

// The bits of the Gram–Schmidt data as they are built, against kMaxGramBits.
class GramBits {
 public:
  bool add(const mpz_class& v) { return (total_ += mpz_sizeinbase(v.get_mpz_t(), 2)) <= kMaxGramBits; }
  bool add(const mpq_class& v) { return add(v.get_num()) && add(v.get_den()); }

 private:
  uint64_t total_ = 0;
};

// The exact Gram–Schmidt data of the basis: μ and the squared lengths B. They
// are computed once from the Gram matrix and then updated exactly by the
// reduction and exchange steps, so they always equal what a recomputation
// from the current basis would give. A vector with B_j = 0 contributes
// nothing: μ_ij = 0 for every i.
class GramSchmidt {
 public:
  static std::expected<GramSchmidt, LatticeErrorKind> make(const std::vector<LatticeRow>& b) {
    const size_t n = b.size();
    GramSchmidt g;
    std::vector<mpq_class>& length = g.length_;
    std::vector<std::vector<mpq_class>>& mu = g.mu_;
    length.assign(n, 0);
    mu.assign(n, std::vector<mpq_class>(n));
    GramBits bits;
    for (size_t i = 0; i < n; ++i) {
      for (size_t j = 0; j <= i; ++j) {
        budget_poll();
        mpz_class dot = 0;
        for (size_t t = 0; t < b[i].size(); ++t) dot += b[i][t] * b[j][t];
        mpq_class r(dot);
        for (size_t l = 0; l < j; ++l)
          if (length[l] != 0) r -= mu[j][l] * mu[i][l] * length[l];
        if (j < i)
          mu[i][j] = length[j] == 0 ? mpq_class(0) : mpq_class(r / length[j]);
        else
          length[i] = r;
        if (!bits.add(r)) return Failure(oversized_basis());
      }
    }
    return g;
  }

  // Size-reduces row k against the rows below it, keeping μ of row k current.
  std::expected<void, LatticeErrorKind> size_reduce(std::vector<LatticeRow>& b, size_t k) {
    uint64_t steps = 1;
    for (size_t j = k; j-- > 0;) {
      budget_poll();
      if (length_[j] == 0 || abs(2 * mu_[k][j]) <= 1) continue;
      const mpz_class q = round_half_away(mu_[k][j].get_num(), mu_[k][j].get_den());
      for (size_t t = 0; t < b[k].size(); ++t) b[k][t] -= q * b[j][t];
      for (size_t l = 0; l < j; ++l) mu_[k][l] -= q * mu_[j][l];
      mu_[k][j] -= q;
      if (++steps == kMaxReductionSteps + 1) return Failure(aborted(kMaxReductionSteps + 1));
    }
    return {};
  }

  bool lovasz(size_t k, const mpq_class& delta) const {
    const mpq_class& mu = mu_[k][k - 1];
    return length_[k - 1] == 0 || length_[k] >= (delta - mu * mu) * length_[k - 1];
  }

  // The data after rows k - 1 and k of the basis are exchanged (B_{k-1} ≠ 0).
  void exchange(size_t k) {
    const size_t n = length_.size();
    std::swap(mu_[k - 1], mu_[k]);  // μ_{k,k-1} now sits on the diagonal of row k - 1
    const mpq_class mu = mu_[k - 1][k - 1];
    mu_[k - 1][k - 1] = 0;
    const mpq_class old_prev = length_[k - 1], old_k = length_[k];
    const mpq_class merged = old_k + mu * mu * old_prev;
    if (merged == 0) {
      // b*_k was zero and orthogonal: the exchange just moves the zero vector down.
      mu_[k][k - 1] = 0;
      length_[k - 1] = 0;
      length_[k] = old_prev;
      for (size_t i = k + 1; i < n; ++i) {
        mu_[i][k] = mu_[i][k - 1];
        mu_[i][k - 1] = 0;
      }
      return;
    }
    const mpq_class new_mu = mu * old_prev / merged;
    mu_[k][k - 1] = new_mu;
    length_[k - 1] = merged;
    length_[k] = old_prev * old_k / merged;
    for (size_t i = k + 1; i < n; ++i) {
      const mpq_class t = mu_[i][k];
      const mpq_class next_k = mu_[i][k - 1] - mu * t;
      mu_[i][k - 1] = t + new_mu * next_k;
      mu_[i][k] = length_[k] == 0 ? mpq_class(0) : next_k;
    }
  }

 private:
  GramSchmidt() = default;

  std::vector<mpq_class> length_;
  std::vector<std::vector<mpq_class>> mu_;
};

// The integer nearest to a / d (d > 0), halves away from zero.
mpz_class round_half_away(const mpz_class& a, const mpz_class& d) {
  mpz_class twice = 2 * abs(a) + d, r;
  mpz_fdiv_q(r.get_mpz_t(), twice.get_mpz_t(), mpz_class(2 * d).get_mpz_t());
  return a < 0 ? mpz_class(-r) : r;
}

// The same data in integers, for a basis of independent rows: D[i] is the
// Gram determinant of the first i rows (D[0] = 1, B_i = D[i+1] / D[i]) and
// λ_ij = D[j+1]·μ_ij. Every decision equals the rational one; only the
// representation avoids reducing fractions at each step.
class IntegralGram {
 public:
  // Absent when the rows are dependent (some D[i] is 0).
  static std::expected<std::optional<IntegralGram>, LatticeErrorKind> make(const std::vector<LatticeRow>& b) {
    const size_t n = b.size();
    IntegralGram g;
    g.d_.assign(n + 1, 0);
    g.d_[0] = 1;
    g.lambda_.assign(n, std::vector<mpz_class>(n));
    GramBits bits;
    for (size_t i = 0; i < n; ++i) {
      for (size_t j = 0; j <= i; ++j) {
        budget_poll();
        mpz_class u = 0;
        for (size_t t = 0; t < b[i].size(); ++t) mpz_addmul(u.get_mpz_t(), b[i][t].get_mpz_t(), b[j][t].get_mpz_t());
        for (size_t l = 0; l < j; ++l) {
          mpz_mul(u.get_mpz_t(), u.get_mpz_t(), g.d_[l + 1].get_mpz_t());
          mpz_submul(u.get_mpz_t(), g.lambda_[i][l].get_mpz_t(), g.lambda_[j][l].get_mpz_t());
          mpz_divexact(u.get_mpz_t(), u.get_mpz_t(), g.d_[l].get_mpz_t());
        }
        if (!bits.add(u)) return Failure(oversized_basis());
        if (j < i) {
          g.lambda_[i][j] = std::move(u);
        } else {
          if (u == 0) return std::nullopt;
          g.d_[i + 1] = std::move(u);
        }
      }
    }
    return g;
  }

  // In-place GMP calls (submul, addmul) spare the temporaries of operator syntax.
  std::expected<void, LatticeErrorKind> size_reduce(std::vector<LatticeRow>& b, size_t k) {
    uint64_t steps = 1;
    for (size_t j = k; j-- > 0;) {
      budget_poll();
      const mpz_class& dj = d_[j + 1];
      mpz_mul_2exp(twice_.get_mpz_t(), lambda_[k][j].get_mpz_t(), 1);
      if (mpz_cmpabs(twice_.get_mpz_t(), dj.get_mpz_t()) <= 0) continue;
      const mpz_class q = round_half_away(lambda_[k][j], dj);
      for (size_t t = 0; t < b[k].size(); ++t) mpz_submul(b[k][t].get_mpz_t(), q.get_mpz_t(), b[j][t].get_mpz_t());
      for (size_t l = 0; l < j; ++l)
        mpz_submul(lambda_[k][l].get_mpz_t(), q.get_mpz_t(), lambda_[j][l].get_mpz_t());
      mpz_submul(lambda_[k][j].get_mpz_t(), q.get_mpz_t(), dj.get_mpz_t());
      if (++steps == kMaxReductionSteps + 1) return Failure(aborted(kMaxReductionSteps + 1));
    }
    return {};
  }

  // B_k ≥ (δ − μ²)·B_{k-1}, multiplied through by D[k]·D[k-1] and δ's denominator.
  bool lovasz(size_t k, const mpq_class& delta) {
    const mpz_class& l = lambda_[k][k - 1];
    mpz_mul(scratch_next_.get_mpz_t(), d_[k + 1].get_mpz_t(), d_[k - 1].get_mpz_t());
    mpz_addmul(scratch_next_.get_mpz_t(), l.get_mpz_t(), l.get_mpz_t());
    mpz_mul(scratch_next_.get_mpz_t(), scratch_next_.get_mpz_t(), delta.get_den_mpz_t());
    mpz_mul(scratch_prev_.get_mpz_t(), d_[k].get_mpz_t(), d_[k].get_mpz_t());
    mpz_mul(scratch_prev_.get_mpz_t(), scratch_prev_.get_mpz_t(), delta.get_num_mpz_t());
    return scratch_next_ >= scratch_prev_;
  }

  void exchange(size_t k) {
    const size_t n = d_.size() - 1;
    for (size_t j = 0; j + 1 < k; ++j) std::swap(lambda_[k][j], lambda_[k - 1][j]);
    const mpz_class l = lambda_[k][k - 1];
    mpz_class merged = d_[k - 1] * d_[k + 1] + l * l;
    mpz_divexact(merged.get_mpz_t(), merged.get_mpz_t(), d_[k].get_mpz_t());
    mpz_class& next = scratch_next_;
    mpz_class& prev = scratch_prev_;
    for (size_t i = k + 1; i < n; ++i) {
      mpz_class& t = lambda_[i][k];  // λ_ik, replaced below
      mpz_mul(next.get_mpz_t(), d_[k + 1].get_mpz_t(), lambda_[i][k - 1].get_mpz_t());
      mpz_submul(next.get_mpz_t(), l.get_mpz_t(), t.get_mpz_t());
      mpz_divexact(next.get_mpz_t(), next.get_mpz_t(), d_[k].get_mpz_t());
      mpz_mul(prev.get_mpz_t(), merged.get_mpz_t(), t.get_mpz_t());
      mpz_addmul(prev.get_mpz_t(), l.get_mpz_t(), next.get_mpz_t());
      mpz_divexact(prev.get_mpz_t(), prev.get_mpz_t(), d_[k + 1].get_mpz_t());
      mpz_swap(t.get_mpz_t(), next.get_mpz_t());
      mpz_swap(lambda_[i][k - 1].get_mpz_t(), prev.get_mpz_t());
    }
    d_[k] = std::move(merged);
  }

 private:
  std::vector<mpz_class> d_;
  std::vector<std::vector<mpz_class>> lambda_;
  mpz_class twice_, scratch_next_, scratch_prev_;
};

// The reduction loop, over either representation of the Gram–Schmidt data.
template <class Gram>
std::expected<std::vector<LatticeRow>, LatticeErrorKind> reduce(std::vector<LatticeRow> b, Gram& gs,
                                                                const mpq_class& delta) {
  const size_t n = b.size();
  size_t k = 1;
  for (uint64_t iterations = 0;; ++iterations) {
    if (iterations == kMaxIterations) return Failure(aborted(kMaxIterations + 1));
    budget_poll();
    if (auto r = gs.size_reduce(b, k); !r) return Failure(r.error());
    if (gs.lovasz(k, delta)) {
      ++k;
    } else {
      std::swap(b[k], b[k - 1]);
      gs.exchange(k);
      k = std::max<size_t>(k - 1, 1);
    }
    if (k >= n) return b;
  }
}

}  // namespace

LatticeErrorKind oversized_basis() { return aborted(0); }

bool oversized_shape(uint64_t rows, uint64_t columns) {
  // Each factor is compared first, so no product overflows.
  const uint64_t cap = kMaxLatticeEntries;
  return rows > cap || columns > cap || rows * rows > cap || rows * columns > cap;
}

std::expected<std::vector<LatticeRow>, LatticeErrorKind> lll_reduce_rows(const std::vector<LatticeRow>& rows,
                                                                         const mpq_class& delta_in) {
  // δ may arrive unreduced (−3/−4): comparisons need the canonical form.
  mpq_class delta = delta_in;
  delta.canonicalize();
  if (rows.empty()) return Failure({LatticeErrorKind::EmptyBasis, 0, 0, 0, 0, {}});
  const size_t m = rows[0].size();
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].size() != m) return Failure({LatticeErrorKind::RowLengthMismatch, i, m, rows[i].size(), 0, {}});
  if (delta <= mpq_class(1, 4) || delta >= 1) return Failure({LatticeErrorKind::DeltaOutOfRange, 0, 0, 0, 0, delta});
  if (rows.size() == 1) return rows;
  if (oversized_shape(rows.size(), m)) return Failure(oversized_basis());
  auto integral = IntegralGram::make(rows);
  if (!integral) return Failure(integral.error());
  if (*integral) return reduce(rows, **integral, delta);
  auto rational = GramSchmidt::make(rows);
  if (!rational) return Failure(rational.error());
  return reduce(rows, *rational, delta);
}

std::expected<std::vector<LatticeRow>, LatticeErrorKind> lll_reduce_rows_default(const std::vector<LatticeRow>& rows) {
  return lll_reduce_rows(rows, mpq_class(3, 4));
}

}  // namespace quorvane
