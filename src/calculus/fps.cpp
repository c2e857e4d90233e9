/*
 * Builds rational power series as a graph of small coefficient rules and evaluates them on demand.
 * Each builder wraps a lambda in a node with its own memo; asking for a_n fills that memo in
 * ascending order, and the lambda reads the operands' memos or the node's own prefix. Inverses,
 * rational functions, exp, sin and cos are recurrences over the prefix, while composition and
 * reversion grow a table of powers. Conditions on the first coefficients are checked when a node
 * is built and come back as an FpsError; limits met during evaluation are thrown.
 */
#include "calculus/fps.hpp"

#include <algorithm>
#include <functional>

#include "budget/budget.hpp"

namespace quorvane {

std::string FpsError::message() const {
  switch (kind) {
    case FpsErrorKind::DenominatorVanishes: return "rational-function denominator vanishes at x = 0";
    case FpsErrorKind::NotAnalytic: return "expression is not analytic at x = 0";
    case FpsErrorKind::NonRationalCoefficient: return "series coefficient is not a rational number";
    case FpsErrorKind::NeedsZeroConstant: return "operation requires f(0) = 0";
    case FpsErrorKind::NeedsUnitConstant: return "operation requires f(0) = 1";
    case FpsErrorKind::NeedsNonzeroConstant: return "operation requires f(0) != 0";
    case FpsErrorKind::Series: return "series expansion failed: " + detail;
  }
  // Reached only when kind holds a value outside the enumerators, since each of those returns
  // above.
  return {};
}

namespace {

// Counts both parts of the fraction, so even a zero costs one limb for its denominator 1.
size_t limbs_of(const mpq_class& q) {
  return mpz_size(q.get_num_mpz_t()) + mpz_size(q.get_den_mpz_t());
}

}  // namespace

// Copies of an Fps share the rule and the memo, so an operand captured by value in another node's
// lambda reuses every coefficient already computed.
Fps::Fps(std::shared_ptr<FpsRule> rule) : rule_(std::move(rule)), memo_(std::make_shared<Memo>()) {}

// The limits are checked before any work, but only for this node: an operand with a smaller limit
// throws from inside the rule, and the coefficients stored until then stay valid. The loop starts
// at the first missing index because a rule may read its whole prefix.
mpq_class Fps::coeff(uint64_t n) const {
  std::vector<mpq_class>& memo = memo_->values;
  if (n < memo.size()) return memo[n];
  if (n > kFpsIndexLimit) throw FpsTooLarge("Fps coefficient index above the index limit");
  if (n > rule_->max_index())
    throw FpsTooLarge("composition and reversion are limited to the first " + std::to_string(kFpsPowerTableLimit) +
                      " coefficients");
  while (memo.size() <= n) {
    budget_poll();
    const uint64_t i = memo.size();
    // The rule may read other series (never this one), so the memo is stable
    // while it runs; the prefix is a view of it.
    mpq_class a = rule_->coefficient(i, std::span<const mpq_class>(memo.data(), memo.size()));
    // GMP arithmetic expects canonical fractions, and a common factor left in would also inflate
    // the limb count.
    a.canonicalize();
    // A second push for the same index would shift every later coefficient, so the value is stored
    // only while slot i is still the next one.
    if (memo.size() == i) {
      memo_->limbs += limbs_of(a);
      if (memo_->limbs > kFpsMemoLimbLimit)
        throw FpsTooLarge("Fps coefficients grew beyond the memory cap of one series");
      memo.push_back(std::move(a));
    }
  }
  return memo[n];
}

std::vector<mpq_class> Fps::coeffs(uint64_t n) const { return coeffs_range(0, n); }

// The range is half-open, so end may be one above the index limit. An empty or reversed range
// returns before that check. Asking for the last coefficient first fills the memo, which the loop
// then reads directly.
std::vector<mpq_class> Fps::coeffs_range(uint64_t start, uint64_t end) const {
  std::vector<mpq_class> out;
  if (end <= start) return out;
  if (end > kFpsIndexLimit + 1) throw FpsTooLarge("Fps coefficient range above the index limit");
  coeff(end - 1);
  out.reserve(end - start);
  for (uint64_t i = start; i < end; ++i) out.push_back(memo_->values[i]);
  return out;
}

namespace {

template <class F>
class LambdaRule final : public FpsRule {
 public:
  LambdaRule(F f, uint64_t max_index) : f_(std::move(f)), max_(max_index) {}
  mpq_class coefficient(uint64_t n, std::span<const mpq_class> prefix) override { return f_(n, prefix); }
  uint64_t max_index() const override { return max_; }

 private:
  F f_;
  uint64_t max_;
};

// Gives the lambda a node with a fresh memo. Only composition and reversion pass a smaller
// max_index, because of their power tables.
template <class F>
Fps make(F f, uint64_t max_index = kFpsIndexLimit) {
  return Fps(std::make_shared<LambdaRule<F>>(std::move(f), max_index));
}

// Indices past the end read as zero, so a finite vector acts as a polynomial.
mpq_class at(const std::vector<mpq_class>& v, uint64_t n) { return n < v.size() ? v[n] : mpq_class(0); }

// Truncated powers g^0, g^1, ... of a series with g_0 = 0, grown as more
// coefficients are asked for: entry d holds [x^m] g^d for m below the common
// length. Extending every power by one coefficient costs O(d * m) products, so
// the n-th coefficient of a composition costs O(n^2) once, never recomputed.
class PowerTable {
 public:
  // [x^m] g^d for d = 0 .. m, extending the table to length m + 1 first.
  void extend_to(uint64_t m, const std::function<mpq_class(uint64_t)>& g) {
    // Each pass adds column j to every row. A row d = j created in this pass starts with j zeros,
    // because g^d has no term below x^d when g_0 = 0.
    while (len_ <= m) {
      const uint64_t j = len_;
      g_.push_back(g(j));
      if (pows_.empty()) pows_.push_back({});
      pows_[0].push_back(j == 0 ? mpq_class(1) : mpq_class(0));
      while (pows_.size() <= j) pows_.push_back(std::vector<mpq_class>(j, mpq_class(0)));
      for (uint64_t d = 1; d < pows_.size(); ++d) {
        budget_poll();
        // [x^j] g^d = sum_{i=1..j} g_i [x^{j-i}] g^{d-1} (g_0 = 0).
        mpq_class s = 0;
        const std::vector<mpq_class>& prev = pows_[d - 1];
        // The sum starts at i = 1, so it reads only columns below j of the previous row. For g = x
        // + x^2 and j = 2, row 1 gets g_2 * 1 = 1 and row 2 gets g_1 * [x^1] g = 1.
        for (uint64_t i = 1; i <= j; ++i) {
          if (sgn(g_[i]) == 0 || sgn(prev[j - i]) == 0) continue;
          s += g_[i] * prev[j - i];
        }
        pows_[d].push_back(std::move(s));
      }
      ++len_;
    }
  }
  const mpq_class& get(uint64_t d, uint64_t m) const { return pows_[d][m]; }

 private:
  uint64_t len_ = 0;
  std::vector<mpq_class> g_;
  std::vector<std::vector<mpq_class>> pows_;
};

}  // namespace

Fps fps_zero() {
  return make([](uint64_t, std::span<const mpq_class>) { return mpq_class(0); });
}
Fps fps_constant(const mpq_class& c) {
  return make([c](uint64_t n, std::span<const mpq_class>) { return n == 0 ? c : mpq_class(0); });
}
Fps fps_x() {
  return make([](uint64_t n, std::span<const mpq_class>) { return mpq_class(n == 1 ? 1 : 0); });
}
Fps Fps::from_rational_coeffs(std::vector<mpq_class> coeffs) {
  for (mpq_class& c : coeffs) c.canonicalize();
  return make([v = std::move(coeffs)](uint64_t n, std::span<const mpq_class>) { return at(v, n); });
}
Fps fps_exp_series() {
  return make([](uint64_t n, std::span<const mpq_class> p) {
    if (n == 0) return mpq_class(1);
    // gmpxx operators yield expression objects that refer to their operands; converting to
    // mpq_class evaluates them before the temporaries die and gives both returns one type.
    return mpq_class(p[n - 1] / mpq_class(static_cast<unsigned long>(n)));
  });
}
Fps fps_sin_series() {
  return make([](uint64_t n, std::span<const mpq_class> p) {
    if (n % 2 == 0) return mpq_class(0);
    if (n == 1) return mpq_class(1);
    // a_n = -a_{n-2} / (n (n-1)): the same value as +-1/n!, in O(1).
    mpq_class r = -p[n - 2];
    // The product is formed in mpz_class because n (n - 1) can reach about 2^40, too much for a
    // 32-bit unsigned long.
    r /= mpq_class(mpz_class(static_cast<unsigned long>(n)) * static_cast<unsigned long>(n - 1));
    return r;
  });
}
Fps Fps::cos_series() {
  return make([](uint64_t n, std::span<const mpq_class> p) {
    if (n % 2 == 1) return mpq_class(0);
    // The base case must come before p[n - 2] is read; from it, n = 2 gives -1/2 and n = 4 gives
    // 1/24.
    if (n == 0) return mpq_class(1);
    mpq_class r = -p[n - 2];
    r /= mpq_class(mpz_class(static_cast<unsigned long>(n)) * static_cast<unsigned long>(n - 1));
    return r;
  });
}
Fps fps_atan_series() {
  return make([](uint64_t n, std::span<const mpq_class> p) {
    if (n % 2 == 0) return mpq_class(0);
    mpq_class r(1, static_cast<unsigned long>(n));
    r.canonicalize();
    // Odd indices alternate in sign: 1 gives 1, 3 gives -1/3, 5 gives 1/5.
    return n % 4 == 3 ? mpq_class(-r) : r;
  });
}
Fps fps_log1p_series() {
  return make([](uint64_t n, std::span<const mpq_class>) {
    if (n == 0) return mpq_class(0);
    mpq_class r(1, static_cast<unsigned long>(n));
    r.canonicalize();
    return n % 2 == 1 ? r : mpq_class(-r);
  });
}
Fps fps_binomial_series(const mpq_class& alpha) {
  return make([alpha](uint64_t n, std::span<const mpq_class> p) {
    if (n == 0) return mpq_class(1);
    // Uses C(alpha, n) = C(alpha, n-1) (alpha - n + 1) / n. For alpha = 1/2 this gives 1, 1/2,
    // -1/8. For a whole alpha >= 0 the factor is zero at n = alpha + 1, and all later coefficients
    // stay zero.
    mpq_class r = p[n - 1] * (alpha - mpq_class(static_cast<unsigned long>(n - 1)));
    r /= mpq_class(static_cast<unsigned long>(n));
    return r;
  });
}

std::expected<Fps, FpsError> fps_from_rational(std::vector<mpq_class> num, std::vector<mpq_class> den) {
  if (den.empty() || sgn(den[0]) == 0) return std::unexpected(FpsError{FpsErrorKind::DenominatorVanishes, {}});
  for (mpq_class& c : num) c.canonicalize();
  for (mpq_class& c : den) c.canonicalize();
  return make([num = std::move(num), den = std::move(den)](uint64_t n, std::span<const mpq_class> p) {
    // Comparing coefficients in den * a = num gives den_0 a_n = num_n - sum den_i a_{n-i}. For 1 /
    // (1 - x) that is a_n = a_{n-1}, so every coefficient is 1. The sum stops at the denominator's
    // degree, which keeps the cost per coefficient bounded.
    mpq_class s = at(num, n);
    const uint64_t top = std::min<uint64_t>(n, den.size() - 1);
    for (uint64_t i = 1; i <= top; ++i)
      if (sgn(den[i]) != 0) s -= den[i] * p[n - i];
    return mpq_class(s / den[0]);
  });
}

Fps fps_add(const Fps& f, const Fps& g) {
  return make([f, g](uint64_t n, std::span<const mpq_class>) { return mpq_class(f.coeff(n) + g.coeff(n)); });
}
Fps fps_sub(const Fps& f, const Fps& g) {
  return make([f, g](uint64_t n, std::span<const mpq_class>) { return mpq_class(f.coeff(n) - g.coeff(n)); });
}
Fps fps_mul(const Fps& f, const Fps& g) {
  return make([f, g](uint64_t n, std::span<const mpq_class>) {
    // Both operands are filled to n first, so the sum reads memo copies only.
    f.coeff(n);
    g.coeff(n);
    mpq_class s = 0;
    for (uint64_t i = 0; i <= n; ++i) {
      if ((i & 255) == 255) budget_poll();
      const mpq_class a = f.coeff(i);
      if (sgn(a) == 0) continue;
      s += a * g.coeff(n - i);
    }
    return s;
  });
}
Fps Fps::scale(const mpq_class& c) const {
  return make([f = *this, c](uint64_t n, std::span<const mpq_class>) { return mpq_class(c * f.coeff(n)); });
}
Fps Fps::derivative() const {
  return make([f = *this](uint64_t n, std::span<const mpq_class>) {
    // Reads one index further than it returns, so the operand's limit is met one coefficient
    // earlier here.
    return mpq_class(f.coeff(n + 1) * mpq_class(static_cast<unsigned long>(n + 1)));
  });
}
Fps fps_integral(const Fps& f) {
  return make([f](uint64_t n, std::span<const mpq_class>) {
    if (n == 0) return mpq_class(0);
    return mpq_class(f.coeff(n - 1) / mpq_class(static_cast<unsigned long>(n)));
  });
}

std::expected<Fps, FpsError> fps_inverse(const Fps& f) {
  // Evaluated at once, so building the node can already throw if f's first coefficient cannot be
  // computed.
  const mpq_class f0 = f.coeff(0);
  if (sgn(f0) == 0) return std::unexpected(FpsError{FpsErrorKind::NeedsNonzeroConstant, {}});
  return make([f, f0](uint64_t n, std::span<const mpq_class> p) {
    if (n == 0) return mpq_class(1 / f0);
    f.coeff(n);
    mpq_class s = 0;
    // From f * b = 1, the terms of index n must cancel: b_n = -(sum f_i b_{n-i}) / f_0. For f = 1
    // - x, b_1 = -(-1 * 1) / 1 = 1.
    for (uint64_t i = 1; i <= n; ++i) {
      if ((i & 255) == 255) budget_poll();
      const mpq_class a = f.coeff(i);
      if (sgn(a) != 0) s += a * p[n - i];
    }
    return mpq_class(-s / f0);
  });
}

std::expected<Fps, FpsError> fps_div(const Fps& f, const Fps& g) {
  // Only g(0) is tested, so x / x is refused even though the quotient would be a series.
  auto inv = fps_inverse(g);
  if (!inv) return std::unexpected(inv.error());
  return fps_mul(f, *inv);
}

std::expected<Fps, FpsError> fps_compose(const Fps& f, const Fps& g) {
  if (sgn(g.coeff(0)) != 0) return std::unexpected(FpsError{FpsErrorKind::NeedsZeroConstant, {}});
  auto table = std::make_shared<PowerTable>();
  return make([f, g, table](uint64_t n, std::span<const mpq_class>) {
    if (n == 0) return f.coeff(0);
    table->extend_to(n, [&g](uint64_t j) { return g.coeff(j); });
    mpq_class s = 0;
    // Powers above n cannot reach x^n because g has no constant term, so the sum is finite and
    // exact. For exp of x + x^2 at n = 2 it is 1 * 1 + 1/2 * 1 = 3/2.
    for (uint64_t d = 1; d <= n; ++d) {
      const mpq_class& p = table->get(d, n);
      if (sgn(p) == 0) continue;
      const mpq_class fd = f.coeff(d);
      if (sgn(fd) != 0) s += fd * p;
    }
    return s;
  }, kFpsPowerTableLimit - 1);
}

std::expected<Fps, FpsError> fps_revert(const Fps& f) {
  if (sgn(f.coeff(0)) != 0) return std::unexpected(FpsError{FpsErrorKind::NeedsZeroConstant, {}});
  if (sgn(f.coeff(1)) == 0) return std::unexpected(FpsError{FpsErrorKind::NeedsNonzeroConstant, {}});
  // r = x h(r) with h = x / f(x) (Lagrange): [x^n] r = [x^{n-1}] h(r). The
  // powers of r are grown from r's own earlier coefficients, so each new
  // coefficient costs O(n^2) instead of rebuilding h^n.
  const Fps shifted = make([f](uint64_t n, std::span<const mpq_class>) { return f.coeff(n + 1); });
  // The shifted series has constant term f_1, already known to be nonzero, so the inverse exists.
  auto h = fps_inverse(shifted);
  if (!h) return std::unexpected(h.error());
  auto table = std::make_shared<PowerTable>();
  return make([h = *h, table](uint64_t n, std::span<const mpq_class> p) {
    if (n == 0) return mpq_class(0);
    // [x^{n-1}] sum_d h_d r^d needs r_1 .. r_{n-1}, all in the prefix.
    table->extend_to(n - 1, [p](uint64_t j) { return p[j]; });
    mpq_class s = 0;
    // For f = x + x^2, h = 1 - x + x^2 - ..., so r_1 = h_0 = 1, r_2 = h_1 r_1 = -1 and r_3 = h_1
    // r_2 + h_2 r_1^2 = 2.
    for (uint64_t d = 0; d <= n - 1; ++d) {
      const mpq_class& pw = table->get(d, n - 1);
      if (sgn(pw) == 0) continue;
      s += h.coeff(d) * pw;
    }
    // The table is read only up to n - 1, so the index limit here is one higher than for
    // composition.
    return s;
  }, kFpsPowerTableLimit);
}

Fps fps_mul_x_power(const Fps& f, uint64_t k) {
  // The comparison comes first because n - k would wrap around for n < k.
  return make([f, k](uint64_t n, std::span<const mpq_class>) { return n >= k ? f.coeff(n - k) : mpq_class(0); });
}

// Coefficients of the derivative of x^c * sum v_n x^n, with x^(c-1) taken out.
Fps fps_frobenius_first(std::vector<mpq_class> v, const mpq_class& c) {
  return make([v = std::move(v), c](uint64_t n, std::span<const mpq_class>) {
    return mpq_class((c + mpq_class(static_cast<unsigned long>(n))) * at(v, n));
  });
}
// The derivative with respect to c of the factor (c + n)(c + n - 1) used by fps_frobenius_second;
// for c = 1/2 and n = 1 it is 2.
Fps fps_frobenius_second_dc(std::vector<mpq_class> v, const mpq_class& c) {
  return make([v = std::move(v), c](uint64_t n, std::span<const mpq_class>) {
    return mpq_class((2 * (c + mpq_class(static_cast<unsigned long>(n))) - 1) * at(v, n));
  });
}
// Second derivative of x^c * sum v_n x^n with x^(c-2) taken out; c = 1/2 and n = 1 give 3/2 * 1/2
// = 3/4.
Fps fps_frobenius_second(std::vector<mpq_class> v, const mpq_class& c) {
  return make([v = std::move(v), c](uint64_t n, std::span<const mpq_class>) {
    const mpq_class cn = c + mpq_class(static_cast<unsigned long>(n));
    return mpq_class(cn * (cn - 1) * at(v, n));
  });
}

}  // namespace quorvane
