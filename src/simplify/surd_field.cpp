#include "simplify/surd_field.hpp"

#include <absl/container/flat_hash_map.h>
#include <gmpxx.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

#include "budget/budget.hpp"

namespace quorvane {

namespace {

// Atoms are −1 and primes; a value is Σ q_m·Π_{i∈m} √atom_i over subsets m.
constexpr std::size_t kMaxAtoms = 6;
constexpr unsigned long kTrialDivisionLimit = 100000;
constexpr int64_t kMaxPower = 64;
constexpr uint32_t kMaxNesting = 512;
// Sizes in bits past which a value is not formed: a shared node squared at
// every level stands for a number of 2^depth bits. Radicands are factored by
// trial division and a primality test, which a long number makes slow.
constexpr std::size_t kMaxValueBits = 1 << 15;
constexpr std::size_t kMaxRadicandBits = 2048;

using Value = absl::flat_hash_map<uint32_t, mpq_class>;

class Surds {
 public:
  explicit Surds(const ExprPool& pool) : pool_(pool) {}

  // Each shared node is computed once.
  std::optional<Value> value(ExprId e) {
    if (auto it = memo_.find(e); it != memo_.end()) return it->second;
    if (nesting_ >= kMaxNesting) return std::nullopt;
    ++nesting_;
    auto v = compute(e);
    --nesting_;
    if (v && bits(*v) > kMaxValueBits) v.reset();
    memo_.emplace(e, v);
    return v;
  }

 private:
  static Value rational(const mpq_class& q) {
    Value v;
    if (q != 0) v.emplace(0u, q);
    return v;
  }

  static void add_to(Value& acc, uint32_t mask, const mpq_class& q) {
    mpq_class& slot = acc[mask];
    slot += q;
    if (slot == 0) acc.erase(mask);
  }

  static std::size_t bits(const mpq_class& q) {
    return mpz_sizeinbase(q.get_num_mpz_t(), 2) + mpz_sizeinbase(q.get_den_mpz_t(), 2);
  }

  static std::size_t bits(const Value& v) {
    std::size_t out = 0;
    for (const auto& [m, q] : v) out = std::max(out, bits(q));
    return out;
  }

  // None when the product's coordinates could pass the size cap: each is a
  // sum of at most 2^kMaxAtoms products of two coordinates and of atoms.
  std::optional<Value> multiply(const Value& a, const Value& b) const {
    std::size_t atom_bits = kMaxAtoms;
    for (const mpz_class& p : atoms_) atom_bits += mpz_sizeinbase(p.get_mpz_t(), 2);
    if (bits(a) + bits(b) + atom_bits > kMaxValueBits) return std::nullopt;
    Value r;
    budget_poll();
    for (const auto& [ma, qa] : a) {
      for (const auto& [mb, qb] : b) {
        mpq_class q = qa * qb;
        // Roots present in both factors square to their atom.
        for (uint32_t common = ma & mb; common; common &= common - 1) q *= atoms_[std::countr_zero(common)];
        add_to(r, ma ^ mb, q);
      }
    }
    return r;
  }

  static std::optional<mpq_class> as_rational(const Value& v) {
    if (v.empty()) return mpq_class(0);
    if (v.size() == 1 && v.begin()->first == 0) return v.begin()->second;
    return std::nullopt;
  }

  std::optional<uint32_t> atom_bit(const mpz_class& p) {
    for (std::size_t i = 0; i < atoms_.size(); ++i)
      if (atoms_[i] == p) return 1u << i;
    if (atoms_.size() >= kMaxAtoms) return std::nullopt;
    atoms_.push_back(p);
    return 1u << (atoms_.size() - 1);
  }

  // √n for a nonzero integer n: m·Π√atoms with n = ±m²·(atoms).
  std::optional<Value> root_of_integer(mpz_class n) {
    if (mpz_sizeinbase(n.get_mpz_t(), 2) > kMaxRadicandBits) return std::nullopt;
    uint32_t mask = 0;
    mpz_class square_root = 1;
    if (n < 0) {
      auto bit = atom_bit(mpz_class(-1));
      if (!bit) return std::nullopt;
      mask |= *bit;
      n = -n;
    }
    auto take = [&](const mpz_class& p) -> bool {
      int k = 0;
      while (mpz_divisible_p(n.get_mpz_t(), p.get_mpz_t())) {
        n /= p;
        ++k;
      }
      for (int i = 0; i < k / 2; ++i) square_root *= p;
      if (k % 2 == 1) {
        auto bit = atom_bit(p);
        if (!bit) return false;
        mask |= *bit;
      }
      return true;
    };
    for (unsigned long p = 2; p <= kTrialDivisionLimit && n > 1; p += (p == 2 ? 1 : 2)) {
      if (p % 1024 == 1) budget_poll();
      // No factor below p: below p² what is left is a prime.
      if (mpz_cmp_ui(n.get_mpz_t(), p * p) < 0) break;
      if (mpz_divisible_ui_p(n.get_mpz_t(), p) && !take(mpz_class(p))) return std::nullopt;
    }
    if (n > 1) {
      // What is left has no factor up to the last divisor tried: a prime
      // when below its square or the limit's, else a square, a probable
      // prime the test certifies, or unknown.
      if (mpz_perfect_square_p(n.get_mpz_t())) {
        square_root *= mpz_class(sqrt(n));
      } else if (n < mpz_class(kTrialDivisionLimit) * kTrialDivisionLimit || mpz_probab_prime_p(n.get_mpz_t(), 40) == 2) {
        // A copy: take divides n itself.
        if (!take(mpz_class(n))) return std::nullopt;
      } else {
        return std::nullopt;
      }
    }
    Value v;
    v.emplace(mask, mpq_class(square_root));
    return v;
  }

  // √q for a rational q: √(num·den)/den.
  std::optional<Value> root_of_rational(const mpq_class& q) {
    if (q == 0) return Value{};
    auto r = root_of_integer(q.get_num() * q.get_den());
    if (!r) return std::nullopt;
    return multiply(*r, rational(mpq_class(1, 1) / mpq_class(q.get_den())));
  }

  std::optional<Value> power(const Value& base, int64_t n) {
    if (n < 0) {
      auto q = as_rational(base);
      if (!q || *q == 0) return std::nullopt;
      return power(rational(1 / *q), -n);
    }
    if (n > kMaxPower) return std::nullopt;
    std::optional<Value> r = rational(1);
    for (int64_t i = 0; i < n && r; ++i) r = multiply(*r, base);
    return r;
  }

  std::optional<Value> half_power(ExprId base_expr, int64_t odd) {
    auto base = value(base_expr);
    if (!base) return std::nullopt;
    auto q = as_rational(*base);
    if (!q) return std::nullopt;
    auto root = root_of_rational(*q);
    if (!root) return std::nullopt;
    // q^(odd/2) = q^((odd − 1)/2)·√q.
    auto rest = power(*base, (odd - 1) / 2);
    if (!rest) return std::nullopt;
    return multiply(*rest, *root);
  }

  std::optional<Value> compute(ExprId e) {
    const ExprData& d = pool_.node(e);
    if (const auto* n = std::get_if<node::Integer>(&d)) return rational(mpq_class(n->value.inner));
    if (const auto* n = std::get_if<node::Rational>(&d)) return rational(n->value.inner);
    if (const auto* s = std::get_if<node::Add>(&d)) {
      Value acc;
      for (ExprId c : s->children) {
        auto v = value(c);
        if (!v) return std::nullopt;
        for (const auto& [m, q] : *v) add_to(acc, m, q);
      }
      return acc;
    }
    if (const auto* m = std::get_if<node::Mul>(&d)) {
      Value acc = rational(1);
      for (ExprId c : m->children) {
        auto v = value(c);
        if (!v) return std::nullopt;
        auto product = multiply(acc, *v);
        if (!product) return std::nullopt;
        acc = std::move(*product);
      }
      return acc;
    }
    if (const auto* w = std::get_if<node::Pow>(&d)) {
      const ExprData& k = pool_.node(w->exp);
      if (const auto* n = std::get_if<node::Integer>(&k)) {
        if (!n->value.inner.fits_slong_p()) return std::nullopt;
        auto base = value(w->base);
        if (!base) return std::nullopt;
        return power(*base, n->value.inner.get_si());
      }
      if (const auto* r = std::get_if<node::Rational>(&k); r && r->value.inner.get_den() == 2) {
        const mpz_class& num = r->value.inner.get_num();
        if (!num.fits_slong_p() || num < 0) return std::nullopt;
        return half_power(w->base, num.get_si());
      }
      return std::nullopt;
    }
    if (const auto* c = std::get_if<node::Func>(&d); c && pool_.head(e) == Head::sqrt && c->args.size() == 1)
      return half_power(c->args[0], 1);
    return std::nullopt;
  }

  const ExprPool& pool_;
  std::vector<mpz_class> atoms_;
  absl::flat_hash_map<ExprId, std::optional<Value>> memo_;
  uint32_t nesting_ = 0;
};

}  // namespace

std::optional<bool> surd_value_is_zero(ExprId c, const ExprPool& pool) {
  auto v = Surds(pool).value(c);
  if (!v) return std::nullopt;
  return v->empty();
}

}  // namespace quorvane
