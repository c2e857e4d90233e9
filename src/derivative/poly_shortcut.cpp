#include "derivative/poly_shortcut.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <absl/container/inlined_vector.h>

#include "budget/budget.hpp"
#include "poly/coefficient_terms.hpp"
#include "poly/depth_guard.hpp"
#include "poly/size_limits.hpp"
#include "poly/unipoly.hpp"

namespace quorvane {

namespace {

// Work the conversion may spend on one expression, in units of one product of
// word-sized terms: a fraction of a second, about the dense square of a
// polynomial of degree 1400 with small coefficients.
constexpr double kMaxConversionCost = 2e6;
// Bits of all coefficients of one polynomial together (8 MiB).
constexpr double kMaxTotalBits = double(uint64_t(1) << 26);
constexpr double kMaxU32 = double(std::numeric_limits<uint32_t>::max());

// The work of multiplying two polynomials term by term.
double product_cost(double terms_a, double bits_a, double terms_b, double bits_b) {
  const double limbs_a = std::ceil(bits_a / 64), limbs_b = std::ceil(bits_b / 64);
  return terms_a * terms_b * (1 + limbs_a * limbs_b / 100);
}

// log2 |v|, rounded up.
double integer_norm(const mpz_class& v) { return double(mpz_sizeinbase(v.get_mpz_t(), 2)); }

// Polynomials the shortcut converts without the general conversion: every
// coefficient of every part stays far inside a machine word, and the
// general conversion's size limits are out of reach, so it could not have
// refused them either.
constexpr double kSmallDegree = 64;
constexpr double kSmallNorm = 48;
constexpr uint32_t kSmallDepth = 64;

// Dense coefficients, lowest degree first, without trailing zeros.
using SmallPoly = absl::InlinedVector<int64_t, 8>;

void trim(SmallPoly& p) {
  while (!p.empty() && p.back() == 0) p.pop_back();
}

// Sum and product with the overflow checked: false when a coefficient leaves the word.
bool add_into(SmallPoly& acc, const SmallPoly& b) {
  if (acc.size() < b.size()) acc.resize(b.size(), 0);
  for (size_t i = 0; i < b.size(); ++i)
    if (__builtin_add_overflow(acc[i], b[i], &acc[i])) return false;
  trim(acc);
  return true;
}

bool multiply(const SmallPoly& a, const SmallPoly& b, SmallPoly& out) {
  if (a.size() + b.size() > 2 * (size_t(kSmallDegree) + 1)) return false;
  out.assign(a.empty() || b.empty() ? 0 : a.size() + b.size() - 1, 0);
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t j = 0; j < b.size(); ++j) {
      int64_t t;
      if (__builtin_mul_overflow(a[i], b[j], &t) || __builtin_add_overflow(out[i + j], t, &out[i + j])) return false;
    }
  trim(out);
  return true;
}

class SmallConversion {
 public:
  explicit SmallConversion(const ExprPool& pool) : pool_(pool) {}

  // The coefficients of e; none on an overflow. Only called on expressions
  // whose shape is a small polynomial, so every node is one of the kinds below.
  std::optional<SmallPoly> of(ExprId e) {
    // A leaf costs less to read again than to look up: only the nodes above
    // the leaves, which a shared subtree would make the walk repeat, are kept.
    if (pool_.entry(e).depth == 1) return compute(e);
    if (auto it = memo_.find(e); it != memo_.end()) return it->second;
    auto r = compute(e);
    if (r) memo_.emplace(e, *r);
    return r;
  }

 private:
  std::optional<SmallPoly> compute(ExprId e) {
    const ExprData& n = pool_.node(e);
    switch (kind_of(n)) {
      case NodeKind::Symbol: return SmallPoly{0, 1};  // the shape admits the variable only
      case NodeKind::Integer: return constant(std::get<node::Integer>(n).value.inner);
      case NodeKind::Rational: return constant(std::get<node::Rational>(n).value.inner.get_num());
      case NodeKind::Add: {
        SmallPoly acc;
        for (ExprId c : std::get<node::Add>(n).children) {
          auto t = of(c);
          if (!t || !add_into(acc, *t)) return std::nullopt;
        }
        return acc;
      }
      case NodeKind::Mul: {
        SmallPoly acc{1}, next;
        for (ExprId c : std::get<node::Mul>(n).children) {
          auto f = of(c);
          if (!f || !multiply(acc, *f, next)) return std::nullopt;
          std::swap(acc, next);
        }
        return acc;
      }
      case NodeKind::Pow: {
        const auto& pw = std::get<node::Pow>(n);
        auto b = of(pw.base);
        if (!b) return std::nullopt;
        const mpz_class& k = std::get<node::Integer>(pool_.node(pw.exp)).value.inner;
        if (k > kSmallDegree) return std::nullopt;
        if (b->size() == 2 && (*b)[0] == 0 && (*b)[1] == 1) {
          // The variable itself, the usual base: its power is one coefficient,
          // the product the loop below would reach.
          SmallPoly monomial(k.get_ui() + 1, 0);
          monomial.back() = 1;
          return monomial;
        }
        SmallPoly acc{1}, next;
        for (unsigned long i = 0; i < k.get_ui(); ++i) {
          if (!multiply(acc, *b, next)) return std::nullopt;
          std::swap(acc, next);
        }
        return acc;
      }
      default: return std::nullopt;
    }
  }
  static std::optional<SmallPoly> constant(const mpz_class& v) {
    if (!v.fits_slong_p()) return std::nullopt;
    SmallPoly p{v.get_si()};
    trim(p);
    return p;
  }

  const ExprPool& pool_;
  absl::flat_hash_map<ExprId, SmallPoly> memo_;
};

}  // namespace

PolyShortcut::Shape PolyShortcut::remember(ExprId e, const Shape& s) {
  if (!s.polynomial && !ExprPool::is_private(e)) {
    not_polynomial_.at(raw(e)) = 1;
    return s;
  }
  return shapes_[e] = s;
}

PolyShortcut::Shape PolyShortcut::shape(ExprId e, const ExprPool& pool) {
  if (!ExprPool::is_private(e))
    if (const uint8_t* known = not_polynomial_.find(raw(e)); known && *known) return Shape{};
  if (auto it = shapes_.find(e); it != shapes_.end()) return it->second;
  Shape s;
  const ExprData& n = pool.node(e);
  switch (kind_of(n)) {
    case NodeKind::Symbol:
      if (e == var_) s = {true, 1, 1, 0, 0};
      break;
    case NodeKind::Integer: s = {true, 0, 1, integer_norm(std::get<node::Integer>(n).value.inner), 0}; break;
    case NodeKind::Rational: {
      const mpq_class& q = std::get<node::Rational>(n).value.inner;
      if (q.get_den() == 1) s = {true, 0, 1, integer_norm(q.get_num()), 0};
      break;
    }
    case NodeKind::Add: {
      // The norm of a sum is at most the sum of the norms, taken in log2:
      // scaled by the largest, known only once every part is seen.
      Shape acc{true, 0, 0, 0, 0};
      absl::InlinedVector<double, 8> norms;
      double top = 0;
      for (ExprId c : std::get<node::Add>(n).children) {
        const Shape p = shape(c, pool);
        if (!p.polynomial) return remember(e, Shape{});
        acc.degree = std::max(acc.degree, p.degree);
        acc.cost += p.cost + p.terms;
        acc.terms += p.terms;
        top = std::max(top, p.norm);
        norms.push_back(p.norm);
      }
      double scaled = 0;
      for (double norm : norms) scaled += std::exp2(norm - top);
      acc.norm = top + std::log2(scaled);
      acc.terms = std::min(acc.terms, acc.degree + 1);
      s = acc;
      break;
    }
    case NodeKind::Mul: {
      Shape acc{true, 0, 1, 0, 0};
      for (ExprId c : std::get<node::Mul>(n).children) {
        const Shape cs = shape(c, pool);
        if (!cs.polynomial) return remember(e, Shape{});
        acc.cost += cs.cost + product_cost(acc.terms, acc.bits(), cs.terms, cs.bits());
        acc.degree += cs.degree;
        acc.norm += cs.norm;
        acc.terms = std::min(acc.terms * cs.terms, acc.degree + 1);
      }
      s = acc;
      break;
    }
    case NodeKind::Pow: {
      const auto& pw = std::get<node::Pow>(n);
      const auto* k = std::get_if<node::Integer>(&pool.node(pw.exp));
      if (!k || k->value.inner < 0 || k->value.inner > kMaxU32) break;
      const double exponent = k->value.inner.get_d();
      const Shape b = shape(pw.base, pool);
      if (!b.polynomial) break;
      const double degree = b.degree * exponent;
      const double terms = std::min(std::pow(b.terms, exponent), degree + 1);
      const double norm = exponent * b.norm;
      // Repeated squaring: the last product, of two halves, dominates.
      const double half_terms = terms / 2 + 1, half_bits = norm / 2 + 1;
      s = {true, degree, terms, norm, b.cost + 2 * product_cost(half_terms, half_bits, half_terms, half_bits)};
      break;
    }
    default: break;
  }
  return remember(e, s);
}

std::optional<ExprId> PolyShortcut::derivative(ExprId e, ExprPool& pool) {
  // Only sums, products and powers can be polynomials above the atoms; the
  // others are answered without touching the memo (the walk asks at every node).
  const NodeKind k = pool.kind(e);
  if (k != NodeKind::Add && k != NodeKind::Mul && k != NodeKind::Pow) return std::nullopt;
  const Shape s = shape(e, pool);
  if (!s.polynomial || s.degree > double(kMaxFlintDegree) || s.cost > kMaxConversionCost ||
      s.terms * s.bits() > kMaxTotalBits)
    return std::nullopt;
  if (auto d = small_derivative(e, s, pool)) return d;
  auto p = UniPoly::from_symbolic(e, var_, pool);
  if (!p) return std::nullopt;
  return UniPoly(p->poly.derivative(), var_).to_expr(pool);
}

std::optional<ExprId> PolyShortcut::small_derivative(ExprId e, const Shape& s, ExprPool& pool) {
  if (s.degree > kSmallDegree || s.norm > kSmallNorm || pool.entry(e).depth > kSmallDepth) return std::nullopt;
  require_walkable(pool, e);
  budget_poll();
  auto c = SmallConversion(pool).of(e);
  if (!c) return std::nullopt;
  SmallPoly d(c->empty() ? 0 : c->size() - 1);
  for (size_t i = 1; i < c->size(); ++i)
    if (__builtin_mul_overflow((*c)[i], int64_t(i), &d[i - 1])) return std::nullopt;
  // The same terms as the exact list of the derivative would give.
  return expr_from_coefficients(d, var_, pool);
}

}  // namespace quorvane
