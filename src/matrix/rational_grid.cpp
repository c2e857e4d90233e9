/*
 * Reads number-literal expressions as exact rationals and moves them between expression ids,
 * mpq_class grids and FLINT matrices. One memoized walk finds the value of an entry; the grid and
 * FLINT readers use it and give up at the first entry without a value, and the float rewrite uses
 * it on each float it replaces. On the way back, values become number nodes in the pool. The last
 * part prices a FLINT call from the shape and widest entry of its matrix, and has to run before
 * that call to be of use.
 */
#include "kernel/children.hpp"
#include "matrix/rational_grid.hpp"

#include <absl/container/flat_hash_map.h>
#include <mpfr.h>

#include <algorithm>
#include <cmath>

#include "flint/integer.hpp"
#include "budget/budget.hpp"
#include "budget/budget_step.hpp"
#include "base/internal_error.hpp"

namespace quorvane {

namespace {

// Largest result size (in bits) a literal power may expand to before the
// exact route declines it.
constexpr uint64_t kMaxPowerBits = uint64_t(1) << 20;

// Exact base^exp, or nothing when the exponent does not fit 64 bits, when zero is raised to a
// negative power, or when the result may pass kMaxPowerBits. The exponent is tested first, so 0^0
// gives 1.
std::optional<mpq_class> power_value(const mpq_class& base, const BigInt& exp) {
  if (!exp.fits_i64()) return std::nullopt;
  const int64_t e = exp.to_i64();
  if (e == 0) return mpq_class(1);
  if (sgn(base) == 0) {
    if (e < 0) return std::nullopt;
    return mpq_class(0);
  }
  // Adding 1 before negating keeps the smallest int64 in range: for e = −2^63 this computes (2^63
  // − 1) + 1.
  const uint64_t mag = e < 0 ? uint64_t(-(e + 1)) + 1 : uint64_t(e);
  const uint64_t bits = std::max(mpz_sizeinbase(base.get_num_mpz_t(), 2), mpz_sizeinbase(base.get_den_mpz_t(), 2));
  // Dividing the limit avoids an overflow in mag · bits. Base 10 has 4 bits, so its exponent may
  // reach 2^20 / 4 = 262144.
  if (bits > 1 && mag > kMaxPowerBits / bits) return std::nullopt;
  // Bounds the exponent for ±1 too, whose single bit skips the test above.
  if (mag > kMaxPowerBits) return std::nullopt;
  mpz_class num, den;
  mpz_pow_ui(num.get_mpz_t(), base.get_num_mpz_t(), (unsigned long)mag);
  mpz_pow_ui(den.get_mpz_t(), base.get_den_mpz_t(), (unsigned long)mag);
  // A negative exponent swaps the two powers, which can leave the sign below: (−2)^−3 is built as
  // 1/−8, and canonicalize turns it into −1/8.
  mpq_class r = e < 0 ? mpq_class(den, num) : mpq_class(num, den);
  r.canonicalize();
  return r;
}

}  // namespace

namespace {

uint64_t value_bits(const mpq_class& v) {
  return mpz_sizeinbase(v.get_num_mpz_t(), 2) + mpz_sizeinbase(v.get_den_mpz_t(), 2);
}

// Values of the nodes below one entry, each shared node read once; a sum or
// product whose value would pass kMaxPowerBits has none (the entry is then
// not a rational here), so a number squared sixty times costs its node count.
class EntryValues {
 public:
  explicit EntryValues(const ExprPool& pool) : pool_(pool) {}

  // Failures are memoized as well as values, so a shared subterm without a value is walked once.
  std::optional<mpq_class> of(ExprId id) {
    if (auto it = memo_.find(id); it != memo_.end()) return it->second;
    auto v = compute(id);
    memo_.emplace(id, v);
    return v;
  }

 private:
  std::optional<mpq_class> compute(ExprId id) {
    const ExprData& d = pool_.node(id);
    switch (kind_of(d)) {
      case NodeKind::Integer: return mpq_class(std::get<node::Integer>(d).value.inner);
      case NodeKind::Rational: return std::get<node::Rational>(d).value.inner;
      case NodeKind::Float: {
        mpfr_srcptr f = std::get<node::Float>(d).value.inner.get();
        if (!mpfr_number_p(f)) return std::nullopt;
        // Refuse floats whose exact value would be enormous.
        if (!mpfr_zero_p(f) && (mpfr_get_exp(f) > 4096 || mpfr_get_exp(f) < -4096)) return std::nullopt;
        // The conversion is exact, not the nearest short decimal: 0.1 held in 53 bits becomes
        // 3602879701896397/2^55.
        mpq_class q;
        mpfr_get_q(q.get_mpq_t(), f);
        return q;
      }
      case NodeKind::Add:
      case NodeKind::Mul: {
        const bool sum = kind_of(d) == NodeKind::Add;
        const auto& kids = sum ? std::get<node::Add>(d).children : std::get<node::Mul>(d).children;
        // Starting from the neutral element makes an empty sum 0 and an empty product 1.
        mpq_class s = sum ? 0 : 1;
        // A zero factor does not end the loop: a product of 0 and a symbol still has no value
        // here.
        for (ExprId c : kids) {
          budget_poll();
          auto v = of(c);
          // A sum of fractions may multiply their denominators, as a product does.
          if (!v || value_bits(s) + value_bits(*v) > kMaxPowerBits) return std::nullopt;
          if (sum) s += *v;
          else s *= *v;
        }
        return s;
      }
      case NodeKind::Pow: {
        const auto& p = std::get<node::Pow>(d);
        // The exponent must itself be an Integer node; 2^(1 + 1) has no value, since exponents are
        // not evaluated.
        const auto* e = std::get_if<node::Integer>(&pool_.node(p.exp));
        if (!e) return std::nullopt;
        auto b = of(p.base);
        if (!b) return std::nullopt;
        return power_value(*b, e->value);
      }
      default: return std::nullopt;
    }
  }

  const ExprPool& pool_;
  absl::flat_hash_map<ExprId, std::optional<mpq_class>> memo_;
};

}  // namespace

// The memo lives for one call, so sharing is used within an entry but not between entries.
std::optional<mpq_class> entry_rational_value(const ExprPool& pool, ExprId id) { return EntryValues(pool).of(id); }

namespace {

// Descends into the same four kinds of node that rebuild_exact rewrites. The seen set keeps a
// heavily shared graph from being walked once per path.
bool has_float(const ExprPool& pool, ExprId root) {
  std::vector<ExprId> stack{root};
  absl::flat_hash_map<ExprId, bool> seen;
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    if (!seen.emplace(id, true).second) continue;
    const ExprData& d = pool.node(id);
    if (kind_of(d) == NodeKind::Float) return true;
    if (kind_of(d) == NodeKind::Add || kind_of(d) == NodeKind::Mul || kind_of(d) == NodeKind::Pow ||
        kind_of(d) == NodeKind::Func)
      for_each_child(d, Children::Operands, [&](ExprId c) { stack.push_back(c); });
  }
  return false;
}

ExprId rebuild_exact(ExprId e, ExprPool& pool, absl::flat_hash_map<ExprId, ExprId>& memo, unsigned depth) {
  if (depth > kDepthLimit) return e;
  if (auto it = memo.find(e); it != memo.end()) return it->second;
  // The node is held by value because the recursive calls below add nodes to the pool while its
  // children are still being read.
  const ExprData d = pool.get(e);
  ExprId out = e;
  auto children = [&](const std::vector<ExprId>& cs) {
    std::vector<ExprId> r;
    for (ExprId c : cs) r.push_back(rebuild_exact(c, pool, memo, depth + 1));
    return r;
  };
  if (kind_of(d) == NodeKind::Float) {
    // A float without a rational value, such as an infinity or NaN, keeps its own id.
    if (auto v = entry_rational_value(pool, e)) out = rational_node(*v, pool);
  } else if (const auto* a = std::get_if<node::Add>(&d)) {
    out = pool.add(children(a->children));
  } else if (const auto* m = std::get_if<node::Mul>(&d)) {
    out = pool.mul(children(m->children));
  } else if (const auto* p = std::get_if<node::Pow>(&d)) {
    out = pool.pow(rebuild_exact(p->base, pool, memo, depth + 1), rebuild_exact(p->exp, pool, memo, depth + 1));
  } else if (const auto* f = std::get_if<node::Func>(&d)) {
    out = pool.func(f->name, children(f->args));
  }
  memo.emplace(e, out);
  return out;
}

}  // namespace

// An expression without floats comes back under its own id and adds nothing to the pool.
ExprId exact_floats(ExprId e, ExprPool& pool) {
  if (!has_float(pool, e)) return e;
  absl::flat_hash_map<ExprId, ExprId> memo;
  return rebuild_exact(e, pool, memo, 0);
}

std::optional<RationalGrid> rational_grid(const Matrix& m, const ExprPool& pool) {
  RationalGrid g(m.rows);
  for (size_t r = 0; r < m.rows; ++r) {
    g[r].reserve(m.cols);
    for (size_t c = 0; c < m.cols; ++c) {
      auto v = entry_rational_value(pool, m.at(r, c));
      if (!v) return std::nullopt;
      g[r].push_back(std::move(*v));
    }
  }
  return g;
}

// The width is passed in because a grid with no rows cannot tell it. A row of another length is
// fatal, as entries are stored row after row and one short row would shift all later ones.
Matrix grid_to_matrix(const RationalGrid& grid, size_t cols, ExprPool& pool) {
  Matrix m;
  m.rows = grid.size();
  m.cols = cols;
  m.entries.reserve(m.rows * cols);
  for (const auto& row : grid) {
    if (row.size() != cols) fatal("grid_to_matrix: ragged grid");
    for (const mpq_class& q : row) m.entries.push_back(rational_node_always(q, pool));
  }
  return m;
}

std::optional<FmpqMat> rational_flint_matrix(const Matrix& m, const ExprPool& pool) {
  FmpqMat a(m.rows, m.cols);
  for (size_t r = 0; r < m.rows; ++r)
    for (size_t c = 0; c < m.cols; ++c) {
      fmpq* cell = fmpq_mat_entry(a.get(), slong(r), slong(c));
      // Integer and Rational nodes are copied straight into the cell; only other nodes need the
      // value walk and its memo.
      const ExprData& d = pool.node(m.at(r, c));
      if (const auto* i = std::get_if<node::Integer>(&d)) {
        fmpz_set_mpz(fmpq_numref(cell), i->value.inner.get_mpz_t());
        fmpz_one(fmpq_denref(cell));
      } else if (const auto* q = std::get_if<node::Rational>(&d)) {
        mpq_to_fmpq(cell, q->value.inner);
      } else if (auto v = entry_rational_value(pool, m.at(r, c))) {
        mpq_to_fmpq(cell, *v);
      } else {
        return std::nullopt;
      }
    }
  return a;
}

Matrix flint_to_matrix(const FmpqMat& a, ExprPool& pool) {
  Matrix m;
  m.rows = a.rows();
  m.cols = a.cols();
  m.entries.reserve(m.rows * m.cols);
  absl::flat_hash_map<std::pair<slong, slong>, ExprId> small;
  for (size_t r = 0; r < m.rows; ++r)
    for (size_t c = 0; c < m.cols; ++c) {
      const fmpq* cell = fmpq_mat_entry(a.get(), slong(r), slong(c));
      // The raw words serve as a key only while both are stored inline. A larger fmpz holds a
      // handle to its storage instead, so its word does not identify the value, and such entries
      // are converted one by one.
      if (!COEFF_IS_MPZ(*fmpq_numref(cell)) && !COEFF_IS_MPZ(*fmpq_denref(cell))) {
        const std::pair<slong, slong> key{*fmpq_numref(cell), *fmpq_denref(cell)};
        auto it = small.find(key);
        if (it == small.end()) it = small.emplace(key, rational_node_always(fmpq_to_mpq(cell), pool)).first;
        m.entries.push_back(it->second);
      } else {
        m.entries.push_back(rational_node_always(fmpq_to_mpq(cell), pool));
      }
    }
  return m;
}

mpq_class fmpq_to_mpq(const fmpq_t q) {
  mpq_class r;
  fmpz_get_mpz(r.get_num_mpz_t(), fmpq_numref(q));
  fmpz_get_mpz(r.get_den_mpz_t(), fmpq_denref(q));
  return r;
}

// Copies both parts without reducing them, as fmpq_to_mpq does, so q must already be in lowest
// terms with a positive denominator.
void mpq_to_fmpq(fmpq_t out, const mpq_class& q) {
  fmpz_set_mpz(fmpq_numref(out), q.get_num_mpz_t());
  fmpz_set_mpz(fmpq_denref(out), q.get_den_mpz_t());
}

// Each row must hold at least cols values, as the length is not checked here.
FmpqMat::FmpqMat(const RationalGrid& grid, size_t cols) {
  fmpq_mat_init(m_, slong(grid.size()), slong(cols));
  for (size_t r = 0; r < grid.size(); ++r)
    for (size_t c = 0; c < cols; ++c) mpq_to_fmpq(fmpq_mat_entry(m_, slong(r), slong(c)), grid[r][c]);
}

mpq_class FmpqMat::at(size_t r, size_t c) const { return fmpq_to_mpq(fmpq_mat_entry(m_, slong(r), slong(c))); }

RationalGrid FmpqMat::to_grid() const {
  RationalGrid g(rows());
  for (size_t r = 0; r < rows(); ++r)
    for (size_t c = 0; c < cols(); ++c) g[r].push_back(at(r, c));
  return g;
}

// Charges the estimated steps of one FLINT call. For the determinant of a 100 × 100 integer matrix
// with 30-bit entries, widest is 31 with the denominator's bit, w is about 37.6, and the charge is
// 10^6 · 10 · 37.6 / 2^12, about 91900 steps.
void charge_rational_matrix_call(const FmpqMat& a, RationalMatrixCall call) {
  const size_t rows = a.rows(), cols = a.cols();
  double widest = 0;
  for (size_t r = 0; r < rows; ++r) {
    budget_poll();
    for (size_t c = 0; c < cols; ++c) {
      const fmpq* q = fmpq_mat_entry(a.get(), slong(r), slong(c));
      widest = std::max(widest, double(fmpz_bits(fmpq_numref(q)) + fmpz_bits(fmpq_denref(q))));
    }
  }
  const double n = double(std::max(rows, cols)), shorter = double(std::min(rows, cols));
  // The floor of 2 keeps the logarithm at 1 or more, so an empty matrix does not give minus
  // infinity.
  const double w = widest + std::log2(std::max(n, 2.0));
  const double n3 = double(rows) * double(cols) * shorter;
  double steps = 0;
  switch (call) {
    case RationalMatrixCall::Det: steps = n3 * std::sqrt(n) * w / 0x1p12; break;
    case RationalMatrixCall::Rref: steps = n3 * w / 0x1p7; break;
    case RationalMatrixCall::Inverse: steps = n3 * n * std::pow(w, 1.5) / 0x1p10; break;
    case RationalMatrixCall::Charpoly: steps = n3 * n * w / 0x1p10; break;
  }
  charge_unstoppable_call_or_throw(steps);
}

std::optional<BudgetError> rational_matrix_call_refusal(const FmpqMat& a, RationalMatrixCall call) {
  try {
    charge_rational_matrix_call(a, call);
  } catch (const BudgetExhausted& e) {
    // A pending signal is not a refusal of this call, so it keeps unwinding instead of becoming an
    // ordinary budget error.
    if (e.signal_pending) throw;
    return e.error;
  }
  return std::nullopt;
}

}  // namespace quorvane
