#include "lattice/lll.hpp"

#include "errors/polynomial_codes.hpp"

namespace quorvane {

errors::CodedError LatticeErrorKind::coded() const {
  switch (variant) {
    case RowLengthMismatch:
      return errors::coded(errors::kLatticeErrors, variant,
                           {std::to_string(row), std::to_string(actual), std::to_string(expected)});
    case Aborted:
      return errors::coded(errors::kLatticeErrors, variant, {std::to_string(count)});
    case Budget:
      return budget->coded();
    default:
      return errors::coded(errors::kLatticeErrors, variant);
  }
}

std::string LatticeErrorKind::message() const { return coded().message; }

namespace {

constexpr uint64_t kMaxIterations = 2'000'000;
constexpr uint64_t kMaxReductionSteps = 100'000;

using Failure = std::unexpected<LatticeErrorKind>;

LatticeErrorKind aborted(uint64_t count) { return {LatticeErrorKind::Aborted, 0, 0, 0, count, {}, {}}; }

// The exact Gram–Schmidt data of rows 0 .. valid - 1. Rows below the lowest
// changed row keep their data, so only changed rows are recomputed.
class GramSchmidt {
 public:
  GramSchmidt(size_t n, size_t m) : star_(n, std::vector<mpq_class>(m)), length_(n), mu_(n, std::vector<mpq_class>(n)) {}

  void invalidate_from(size_t i) { valid_ = std::min(valid_, i); }
  void ensure(const std::vector<LatticeRow>& b, size_t upto) {
    for (; valid_ <= upto; ++valid_) compute(b, valid_);
  }
  const mpq_class& length(size_t i) const { return length_[i]; }
  mpq_class& mu(size_t i, size_t j) { return mu_[i][j]; }

 private:
  void compute(const std::vector<LatticeRow>& b, size_t i) {
    const size_t m = b[i].size();
    std::vector<mpq_class>& v = star_[i];
    for (size_t t = 0; t < m; ++t) v[t] = b[i][t];
    for (size_t j = 0; j < i; ++j) {
      mu_[i][j] = 0;
      if (length_[j] == 0) continue;
      mpq_class dot = 0;
      for (size_t t = 0; t < m; ++t) dot += b[i][t] * star_[j][t];
      mu_[i][j] = dot / length_[j];
      for (size_t t = 0; t < m; ++t) v[t] -= mu_[i][j] * star_[j][t];
    }
    length_[i] = 0;
    for (size_t t = 0; t < m; ++t) length_[i] += v[t] * v[t];
  }

  std::vector<std::vector<mpq_class>> star_;
  std::vector<mpq_class> length_;
  std::vector<std::vector<mpq_class>> mu_;
  size_t valid_ = 0;
};

// The integer nearest to q, halves away from zero.
mpz_class round_half_away(const mpq_class& q) {
  mpz_class twice_num = 2 * abs(q.get_num()) + q.get_den(), r;
  mpz_fdiv_q(r.get_mpz_t(), twice_num.get_mpz_t(), mpz_class(2 * q.get_den()).get_mpz_t());
  return q < 0 ? mpz_class(-r) : r;
}

// Size-reduces row k against the rows below it, keeping μ of row k current.
std::expected<void, LatticeErrorKind> size_reduce(std::vector<LatticeRow>& b, GramSchmidt& gs, size_t k) {
  uint64_t steps = 1;
  for (size_t j = k; j-- > 0;) {
    if (gs.length(j) == 0) continue;
    const mpq_class& mu = gs.mu(k, j);
    if (abs(2 * mu) <= 1) continue;
    const mpz_class q = round_half_away(mu);
    for (size_t t = 0; t < b[k].size(); ++t) b[k][t] -= q * b[j][t];
    for (size_t l = 0; l < j; ++l) gs.mu(k, l) -= q * gs.mu(j, l);
    gs.mu(k, j) -= q;
    if (++steps == kMaxReductionSteps + 1) return Failure(aborted(kMaxReductionSteps + 1));
  }
  return {};
}

}  // namespace

std::expected<std::vector<LatticeRow>, LatticeErrorKind> lll_reduce_rows(const std::vector<LatticeRow>& rows,
                                                                         const mpq_class& delta) {
  if (rows.empty()) return Failure({LatticeErrorKind::EmptyBasis, 0, 0, 0, 0, {}, {}});
  const size_t m = rows[0].size();
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].size() != m) return Failure({LatticeErrorKind::RowLengthMismatch, i, m, rows[i].size(), 0, {}, {}});
  if (delta <= mpq_class(1, 4) || delta >= 1) return Failure({LatticeErrorKind::DeltaOutOfRange, 0, 0, 0, 0, delta, {}});
  std::vector<LatticeRow> b = rows;
  const size_t n = b.size();
  if (n == 1) return b;
  GramSchmidt gs(n, m);
  size_t k = 1;
  for (uint64_t iterations = 0;; ++iterations) {
    if (iterations == kMaxIterations) return Failure(aborted(kMaxIterations + 1));
    if ((iterations & 255) == 0)
      if (auto t = budget_tick(); !t) return Failure({LatticeErrorKind::Budget, 0, 0, 0, 0, {}, t.error()});
    gs.ensure(b, k);
    if (auto r = size_reduce(b, gs, k); !r) return Failure(r.error());
    const mpq_class& previous = gs.length(k - 1);
    const mpq_class& mu = gs.mu(k, k - 1);
    const bool lovasz = previous == 0 || gs.length(k) >= (delta - mu * mu) * previous;
    if (lovasz) {
      ++k;
    } else {
      std::swap(b[k], b[k - 1]);
      gs.invalidate_from(k - 1);
      k = std::max<size_t>(k - 1, 1);
    }
    if (k >= n) return b;
  }
}

std::expected<std::vector<LatticeRow>, LatticeErrorKind> lll_reduce_rows_default(const std::vector<LatticeRow>& rows) {
  return lll_reduce_rows(rows, mpq_class(3, 4));
}

}  // namespace quorvane
