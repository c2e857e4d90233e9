/*
 * Proves the degree of an expression's expansion by one memoized bottom-up walk. Both entry points
 * choose a weight per variable and go through `read`, which runs a fresh Reader. Each node yields
 * a degree, the residue of its top part and whether that degree is proved, and parents combine
 * these. An absent result ends the walk, while an unproved one travels upward until a
 * higher-degree term replaces it or `read` drops it.
 */
#include "poly/certified_degree.hpp"

#include <absl/container/flat_hash_map.h>

#include <algorithm>

#include "budget/budget.hpp"
#include "poly/depth_guard.hpp"

namespace quorvane {

namespace {

// Arithmetic modulo the Mersenne prime 2^61 - 1.
constexpr uint64_t kPrime = (uint64_t(1) << 61) - 1;

uint64_t mul_mod(uint64_t a, uint64_t b) { return uint64_t((unsigned __int128)a * b % kPrime); }
// Both operands are at most 2^61 - 1, so the sum cannot wrap in 64 bits.
uint64_t add_mod(uint64_t a, uint64_t b) { return (a + b) % kPrime; }

// Square and multiply from the top bit; e must not be negative. For e = 5 (binary 101) r goes a,
// a^2, a^5.
uint64_t pow_mod(uint64_t a, const mpz_class& e) {
  uint64_t r = 1;
  for (size_t i = mpz_sizeinbase(e.get_mpz_t(), 2); i-- > 0;) {
    r = mul_mod(r, r);
    if (mpz_tstbit(e.get_mpz_t(), i)) r = mul_mod(r, a);
  }
  return r;
}

// Floor division keeps the residue of a negative number non-negative: -1 gives kPrime - 1.
uint64_t residue(const mpz_class& v) { return mpz_fdiv_ui(v.get_mpz_t(), kPrime); }

// Saturating degree arithmetic: past 2^64 - 1 a degree only needs to read as huge.
constexpr uint64_t kHuge = UINT64_MAX;
uint64_t sat_add(uint64_t a, uint64_t b) { return a > kHuge - b ? kHuge : a + b; }
// k must not be negative; the division tests for overflow before the product is formed.
uint64_t sat_mul(uint64_t a, const mpz_class& k) {
  if (a == 0 || k == 0) return 0;
  if (!k.fits_ulong_p() || a > kHuge / k.get_ui()) return kHuge;
  return a * k.get_ui();
}

// The top part of a node: its weighted degree and that part's value at the
// fixed point, when the degree is proved (`exact`).
struct Top {
  uint64_t degree = 0;
  uint64_t value = 0;
  bool exact = false;
};

// The memo holds for one choice of variables and weights, and keeps absent results too.
class Reader {
 public:
  Reader(const ExprPool& pool, const std::vector<ExprId>& vars, const std::vector<uint8_t>& weights)
      : pool_(pool), vars_(vars), weights_(weights) {}

  // Absent: not a polynomial in the variables.
  std::optional<Top> of(ExprId e) {
    if (auto it = memo_.find(e); it != memo_.end()) return it->second;
    budget_poll();
    std::optional<Top> t = compute(e);
    memo_.emplace(e, t);
    return t;
  }

 private:
  // Zero has no top part, so it never counts as proved.
  static Top constant(uint64_t value, bool exact = true) { return Top{0, value, exact && value != 0}; }

  std::optional<Top> compute(ExprId e) {
    // Looked up before the node kind, so a compound node listed as a variable is not opened.
    if (auto it = std::find(vars_.begin(), vars_.end(), e); it != vars_.end()) {
      const size_t slot = size_t(it - vars_.begin());
      // A fixed point away from small integers; any point proves what it proves.
      const uint64_t point = (0x9E3779B97F4A7C15ull * (slot + 1)) % kPrime | 1;
      return Top{weights_[slot], point, true};
    }
    const ExprData& n = pool_.node(e);
    switch (kind_of(n)) {
      case NodeKind::Integer: return constant(residue(std::get<node::Integer>(n).value.inner));
      case NodeKind::Rational: {
        const mpq_class& q = std::get<node::Rational>(n).value.inner;
        const uint64_t den = residue(q.get_den());
        if (den == 0) return constant(0, false);
        // By Fermat's little theorem, den^(kPrime - 2) is the inverse of den.
        return constant(mul_mod(residue(q.get_num()), pow_mod(den, mpz_class(kPrime - 2))));
      }
      case NodeKind::Float: return constant(0, false);
      case NodeKind::Add: {
        Top out{0, 0, true};
        for (ExprId c : std::get<node::Add>(n).children) {
          auto t = of(c);
          if (!t) return std::nullopt;
          // A strictly higher term discards the sum so far, proved or not, since lower terms
          // cannot reach its top part. Equal degrees add their residues: x + 1 and -x both have
          // degree 1 and sum to 0, so nothing is proved.
          if (t->degree > out.degree) {
            out = *t;
          } else if (t->degree == out.degree) {
            out.value = add_mod(out.value, t->value);
            out.exact = out.exact && t->exact;
          }
        }
        out.exact = out.exact && out.value != 0;
        return out;
      }
      case NodeKind::Mul: {
        Top out{0, 1, true};
        for (ExprId c : std::get<node::Mul>(n).children) {
          auto t = of(c);
          if (!t) return std::nullopt;
          out.degree = sat_add(out.degree, t->degree);
          out.value = mul_mod(out.value, t->value);
          out.exact = out.exact && t->exact;
        }
        // Nonzero residues modulo a prime have a nonzero product, so no zero test is needed here.
        return out;
      }
      case NodeKind::Pow: {
        const auto& p = std::get<node::Pow>(n);
        const auto* k = std::get_if<node::Integer>(&pool_.node(p.exp));
        if (!k) return std::nullopt;
        const mpz_class& m = k->value.inner;
        auto b = of(p.base);
        if (!b) return std::nullopt;
        if (m < 0) {
          // Only a number may stand in a denominator of a polynomial.
          const NodeKind base = kind_of(pool_.node(p.base));
          if (base != NodeKind::Integer && base != NodeKind::Rational) return std::nullopt;
          // An unproved base may have residue 0, which has no inverse.
          if (!b->exact) return constant(0, false);
          return constant(pow_mod(pow_mod(b->value, mpz_class(kPrime - 2)), mpz_class(-m)));
        }
        if (m == 0) return constant(1);
        return Top{sat_mul(b->degree, m), pow_mod(b->value, m), b->exact};
      }
      default: return std::nullopt;
    }
  }

  const ExprPool& pool_;
  const std::vector<ExprId>& vars_;
  const std::vector<uint8_t>& weights_;
  absl::flat_hash_map<ExprId, std::optional<Top>> memo_;
};

std::optional<uint64_t> read(const ExprPool& pool, ExprId expr, const std::vector<ExprId>& vars,
                             const std::vector<uint8_t>& weights) {
  require_walkable(pool, expr);
  Reader r(pool, vars, weights);
  auto t = r.of(expr);
  // kHuge may stand for a saturated degree, so it is not reported.
  if (!t || !t->exact || t->degree == kHuge) return std::nullopt;
  return t->degree;
}

}  // namespace

std::optional<uint64_t> certified_total_degree(const ExprPool& pool, ExprId expr, const std::vector<ExprId>& vars) {
  return read(pool, expr, vars, std::vector<uint8_t>(vars.size(), 1));
}

std::optional<uint64_t> certified_degree_in(const ExprPool& pool, ExprId expr, const std::vector<ExprId>& vars,
                                            size_t slot) {
  std::vector<uint8_t> weights(vars.size(), 0);
  // The other variables weigh 0, so x^2·y has degree 2 in x. `at` throws if slot is out of range.
  weights.at(slot) = 1;
  return read(pool, expr, vars, weights);
}

}  // namespace quorvane
