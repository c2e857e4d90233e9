#include "simplify/algebraic_zero.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

#include "budget/budget.hpp"
#include "kernel/pi.hpp"
#include "simplify/constant_balls.hpp"
#include "simplify/radical_sum.hpp"
#include "simplify/surd_field.hpp"

namespace quorvane {

namespace {

// Bounds past these are not reached with balls of kLastBallPrec bits.
constexpr double kMaxBits = 3000;
constexpr uint64_t kMaxConductor = 1 << 12;
constexpr uint64_t kMaxRootIndex = 64;
constexpr double kMaxDegree = 1 << 20;
constexpr int64_t kMaxIntegerPower = 1 << 16;

// log2 upper bounds of the conjugates of the algebraic integers U and V of a
// value U/V (at least 0: a nonzero algebraic integer has a conjugate ≥ 1).
struct Size {
  double num = 0;
  double den = 0;
};

uint64_t euler_phi(uint64_t n) {
  uint64_t out = n;
  for (uint64_t p = 2; p * p <= n; ++p) {
    if (n % p != 0) continue;
    while (n % p == 0) n /= p;
    out -= out / p;
  }
  if (n > 1) out -= out / n;
  return out;
}

double bits_of(const mpz_class& z) { return z == 0 ? 0.0 : double(mpz_sizeinbase(z.get_mpz_t(), 2)); }

class Bound {
 public:
  explicit Bound(ExprPool& pool) : pool_(pool), pi_(pi_symbol(pool)) {}

  std::optional<Size> of(ExprId e) {
    if (auto it = memo_.find(e); it != memo_.end()) return it->second;
    budget_poll();
    std::optional<Size> s = read(e);
    if (s && !(s->num <= kMaxBits && s->den <= kMaxBits)) s.reset();
    memo_.emplace(e, s);
    return s;
  }

  // Degree of a field holding every part: the cyclotomic field of the angles
  // times the index of each distinct radical.
  double degree() const {
    double d = conductor_ > 1 ? double(euler_phi(conductor_)) : 1.0;
    for (const auto& [base, index] : radicals_) d *= double(index);
    return d;
  }

 private:
  std::optional<Size> read(ExprId e) {
    const ExprData& d = pool_.node(e);
    if (const auto* i = std::get_if<node::Integer>(&d)) return Size{bits_of(i->value.inner), 0};
    if (const auto* r = std::get_if<node::Rational>(&d))
      return Size{bits_of(r->value.inner.get_num()), bits_of(r->value.inner.get_den())};
    if (const auto* a = std::get_if<node::Add>(&d)) return sum(a->children);
    if (const auto* m = std::get_if<node::Mul>(&d)) return product(m->children);
    if (const auto* p = std::get_if<node::Pow>(&d)) {
      if (const auto* n = std::get_if<node::Integer>(&pool_.node(p->exp))) {
        if (!n->value.fits_i64() || std::llabs(n->value.to_i64()) > kMaxIntegerPower) return std::nullopt;
        return power(p->base, mpq_class(n->value.to_i64()));
      }
      if (const auto* q = std::get_if<node::Rational>(&pool_.node(p->exp))) return power(p->base, q->value.inner);
      return std::nullopt;
    }
    if (const auto* f = std::get_if<node::Func>(&d); f && f->args.size() == 1) {
      const Head h = pool_.head(e);
      if (h == Head::sqrt) return power(f->args[0], mpq_class(1, 2));
      if (h == Head::sin || h == Head::cos || h == Head::tan) return trigonometric(f->args[0]);
    }
    return std::nullopt;
  }

  std::optional<Size> sum(const std::vector<ExprId>& terms) {
    std::vector<Size> parts;
    double den = 0;
    for (ExprId t : terms) {
      const std::optional<Size> s = of(t);
      if (!s) return std::nullopt;
      den += s->den;
      parts.push_back(*s);
    }
    // Σ Uᵢ/Vᵢ = (Σ Uᵢ·Π_{j≠i} Vⱼ)/Π Vⱼ.
    double num = 0;
    for (const Size& s : parts) num = std::max(num, s.num + den - s.den);
    return Size{num + std::log2(double(parts.size())), den};
  }

  std::optional<Size> product(const std::vector<ExprId>& factors) {
    Size out;
    for (ExprId f : factors) {
      const std::optional<Size> s = of(f);
      if (!s) return std::nullopt;
      out.num += s->num;
      out.den += s->den;
    }
    return out;
  }

  // b^(p/q) = (W/V)^p with W = (U·V^(q−1))^(1/q) an algebraic integer whose
  // conjugates are at most (u·l^(q−1))^(1/q).
  std::optional<Size> power(ExprId base, const mpq_class& k) {
    const std::optional<Size> b = of(base);
    if (!b) return std::nullopt;
    const mpz_class& q = k.get_den();
    if (q > kMaxRootIndex) return std::nullopt;
    const uint64_t index = q.get_ui();
    Size root = *b;
    if (index > 1) {
      auto [it, fresh] = radicals_.emplace(base, index);
      if (!fresh) it->second = std::lcm(it->second, index);
      root.num = (b->num + double(index - 1) * b->den) / double(index);
    }
    const double p = std::fabs(k.get_num().get_d());
    if (p > double(kMaxIntegerPower)) return std::nullopt;
    if (sgn(k) < 0) std::swap(root.num, root.den);
    return Size{root.num * p, root.den * p};
  }

  // sin, cos and tan of r·π: 2·cos(r·π) and 2·sin(r·π) are algebraic integers
  // of the cyclotomic field of order 2·den(r)·2 whose conjugates are at most 2.
  std::optional<Size> trigonometric(ExprId arg) {
    const std::optional<mpq_class> r = multiple_of_pi(arg);
    if (!r) return std::nullopt;
    if (r->get_den() > kMaxConductor) return std::nullopt;
    const uint64_t order = 4 * r->get_den().get_ui();
    if (order > kMaxConductor) return std::nullopt;
    conductor_ = std::lcm(conductor_, order);
    if (conductor_ > kMaxConductor) return std::nullopt;
    // cos and sin are (2·cos)/2 and (2·sin)/2, tan is (2·sin)/(2·cos): each
    // a quotient of parts of size at most 2 = 2^1.
    return Size{1, 1};
  }

  std::optional<mpq_class> multiple_of_pi(ExprId arg) {
    if (arg == pi_) return mpq_class(1);
    if (const auto* i = std::get_if<node::Integer>(&pool_.node(arg)); i && i->value.inner == 0) return mpq_class(0);
    const auto* m = std::get_if<node::Mul>(&pool_.node(arg));
    if (!m || m->children.size() != 2 || (m->children[0] != pi_ && m->children[1] != pi_)) return std::nullopt;
    const ExprData& c = pool_.node(m->children[m->children[0] == pi_ ? 1 : 0]);
    if (const auto* i = std::get_if<node::Integer>(&c)) return mpq_class(i->value.inner);
    if (const auto* q = std::get_if<node::Rational>(&c); q && q->value.inner.get_den().fits_ulong_p())
      return q->value.inner;
    return std::nullopt;
  }

  ExprPool& pool_;
  ExprId pi_;
  uint64_t conductor_ = 1;
  absl::flat_hash_map<ExprId, uint64_t> radicals_;
  absl::flat_hash_map<ExprId, std::optional<Size>> memo_;
};

}  // namespace

std::optional<uint32_t> zero_separation_bits(ExprId e, ExprPool& pool) {
  if (!check_depth(pool, e)) return std::nullopt;
  Bound bound(pool);
  const std::optional<Size> s = bound.of(e);
  if (!s) return std::nullopt;
  const double degree = bound.degree();
  if (degree > kMaxDegree) return std::nullopt;
  // The bound's arithmetic in doubles is rounded far below this margin.
  const double bits = ((degree - 1) * s->num + s->den) * (1 + 1e-9) + 4;
  if (!(bits <= kMaxBits)) return std::nullopt;
  return uint32_t(std::ceil(bits));
}

std::optional<bool> algebraic_constant_is_zero(ExprId e, ExprPool& pool) {
  // Square roots of rationals alone: exact arithmetic decides both ways,
  // imaginary values (√−3) included, with no ball.
  if (const std::optional<bool> exact = surd_value_is_zero(e, pool)) return exact;
  // Products of other rational powers that cancel term by term.
  if (radical_sum_cancels(pool, e)) return true;
  const std::optional<uint32_t> bits = zero_separation_bits(e, pool);
  if (!bits) return std::nullopt;
  Mpfr limit(64);
  mpfr_set_ui_2exp(limit.get(), 1, -long(*bits), MPFR_RNDD);
  for (uint32_t prec = kFirstBallPrec; prec <= kLastBallPrec; prec *= 2) {
    budget_poll();
    const std::optional<ArbBall> v = interval_eval(constant_env(pool, prec), e, pool);
    if (!v) return std::nullopt;
    if (strict_ball_sign(*v)) return false;
    if (mpfr_number_p(v->mid.get()) && mpfr_cmp(v->mag_upper().get(), limit.get()) < 0) return true;
  }
  return std::nullopt;
}

}  // namespace quorvane
