/*
 * Turns arg(a + i·b) into a sum of arctangents of polynomials in the one symbol y. A first walk
 * over a and b fixes the radicand N, a number field K is built from it, and only then does the
 * converter turn both expressions into coefficient vectors over K, because the conversion needs N
 * and K in place. A Euclid-like loop then peels off one arctangent at a time until the remaining
 * quotient divides evenly. Anything outside this shape, such as a second symbol, an unrelated root
 * or a degree above the limit, ends in nullopt, while an exhausted budget leaves as an exception.
 */
#include "integrate/rootsum/angle.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "base/depth_guard.hpp"
#include "budget/budget.hpp"
#include "integrate/field/number_field.hpp"
#include "kernel/children.hpp"
#include "kernel/head.hpp"
#include "kernel/structural.hpp"
#include "poly/qpoly_convert.hpp"

namespace quorvane {

namespace {

constexpr int64_t kMaxAngleDegree = 64;

bool is_rational_square(const mpq_class& q) {
  return sgn(q) >= 0 && mpz_perfect_square_p(q.get_num_mpz_t()) && mpz_perfect_square_p(q.get_den_mpz_t());
}

// Holds only for arguments that pass is_rational_square: the integer square roots round down, so
// 9/4 gives 3/2 but 2 would give 1.
mpq_class rational_root(const mpq_class& q) { return mpq_class(sqrt(q.get_num()), sqrt(q.get_den())); }

std::optional<mpq_class> number_value(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (kind_of(n) == NodeKind::Integer) return mpq_class(std::get<node::Integer>(n).value.inner);
  if (kind_of(n) == NodeKind::Rational) return std::get<node::Rational>(n).value.inner;
  return std::nullopt;
}

// √N^k for a square root written as sqrt(N) or N^(k/2): (N, k).
std::optional<std::pair<mpq_class, int64_t>> half_power(ExprId e, const ExprPool& pool) {
  // Reads sqrt(5) as (5, 1) and 5^(-3/2) as (5, -3). The radicand must be a positive number and
  // the exponent must have denominator exactly 2, so whole powers and cube roots are left to the
  // callers' other cases.
  const ExprData& n = pool.node(e);
  if (pool.head(e) == Head::sqrt) {
    const auto& args = std::get<node::Func>(n).args;
    if (args.size() != 1) return std::nullopt;
    auto v = number_value(args[0], pool);
    if (!v || sgn(*v) <= 0) return std::nullopt;
    return std::pair{*v, int64_t(1)};
  }
  if (kind_of(n) != NodeKind::Pow) return std::nullopt;
  const auto [base, exp] = std::get<node::Pow>(n);
  auto v = number_value(base, pool);
  auto k = number_value(exp, pool);
  if (!v || sgn(*v) <= 0 || !k || k->get_den() != 2 || !k->get_num().fits_slong_p()) return std::nullopt;
  return std::pair{*v, int64_t(k->get_num().get_si())};
}

// a and b as polynomials over K = Q(s), s = √N (K = Q when no irrational
// square root occurs); every square root met must be a rational multiple of s.
struct Converter {
  ExprPool& pool;
  ExprId y;
  std::optional<mpq_class> N;  // the radicand of s, fixed by the first root met
  std::optional<NumberField> K;
  absl::flat_hash_map<ExprId, std::optional<KPoly>> memo{};

  // Fixes N from the square roots in e: false when two are not rational
  // multiples of one another.
  bool find_radicand(ExprId e, absl::flat_hash_set<ExprId>& seen) {
    // A node seen before can report true: had it held a clashing root, the false would already
    // have ended the whole walk. The set is shared between a and b for the same reason.
    if (!seen.insert(e).second) return true;
    if (auto h = half_power(e, pool)) {
      if (is_rational_square(h->first)) return true;
      if (!N) N = h->first;
      // With N = 2, √8 fits because 8/2 = 4 is a square, while √3 does not because 3/2 is not.
      // Square radicands such as 4 returned earlier, so they never become N.
      return is_rational_square(mpq_class(h->first / *N));
    }
    for (ExprId c : children(pool, e, Children::Operands))
      if (!find_radicand(c, seen)) return false;
    return true;
  }

  // √N'^k as an element of K.
  std::optional<KElem> root_power(const mpq_class& radicand, int64_t k) {
    // A square radicand gives a rational element; any other is written as √(N'/N)·s, so √8 with N
    // = 2 becomes 2·s. The second form reads N, which find_radicand must have set by walking the
    // same expressions first.
    KElem root = is_rational_square(radicand) ? K->from_rational(rational_root(radicand))
                                              : K->mul(K->from_rational(rational_root(mpq_class(radicand / *N))),
                                                       K->reduce(QPoly{0, 1}));
    if (k < 0) {
      auto inv = K->inv(root);
      if (!inv) return std::nullopt;
      root = *inv;
      k = -k;
    }
    if (k > kMaxAngleDegree) return std::nullopt;
    KElem out = K->from_int(1);
    for (int64_t i = 0; i < k; ++i) out = K->mul(out, root);
    return out;
  }

  std::optional<KPoly> node_poly(ExprId e) {
    if (e == y) return KPoly{K->from_int(0), K->from_int(1)};
    if (auto v = number_value(e, pool)) return kpoly_trim(KPoly{K->from_rational(*v)});
    // Has to come before the switch, whose Pow case accepts whole exponents only and would reject
    // N^(k/2).
    if (auto h = half_power(e, pool)) {
      auto c = root_power(h->first, h->second);
      if (!c) return std::nullopt;
      return kpoly_trim(KPoly{*c});
    }
    const ExprData& n = pool.node(e);
    switch (kind_of(n)) {
      case NodeKind::Add: {
        KPoly acc;
        for (ExprId c : std::get<node::Add>(n).children) {
          auto p = poly(c);
          if (!p) return std::nullopt;
          acc = K->poly_add(acc, *p);
        }
        return kpoly_trim(std::move(acc));
      }
      case NodeKind::Mul: {
        KPoly acc{K->from_int(1)};
        for (ExprId c : std::get<node::Mul>(n).children) {
          auto p = poly(c);
          if (!p) return std::nullopt;
          // The degrees are added before multiplying, so an oversized product is refused without
          // being computed: y^40 times y^30 stops at 70 > 64.
          if (kpoly_degree(acc) + kpoly_degree(*p) > kMaxAngleDegree) return std::nullopt;
          acc = K->poly_mul(acc, *p);
        }
        return kpoly_trim(std::move(acc));
      }
      case NodeKind::Pow: {
        const auto [base, exp] = std::get<node::Pow>(n);
        auto k = number_value(exp, pool);
        if (!k || k->get_den() != 1 || !k->get_num().fits_slong_p()) return std::nullopt;
        const long m = k->get_num().get_si();
        auto p = poly(base);
        if (!p) return std::nullopt;
        if (m < 0) {
          // Only a nonzero constant has an inverse among polynomials.
          if (kpoly_degree(*p) != 0 || m < -kMaxAngleDegree) return std::nullopt;
          auto inv = K->inv((*p)[0]);
          if (!inv) return std::nullopt;
          return kpoly_trim(K->poly_pow(KPoly{*inv}, uint64_t(-m)));
        }
        // The test on m alone is needed as well: for a constant base the degree product is 0 and
        // would let an arbitrarily large power through.
        if (m > kMaxAngleDegree || kpoly_degree(*p) * m > kMaxAngleDegree) return std::nullopt;
        return kpoly_trim(K->poly_pow(*p, uint64_t(m)));
      }
      default: return std::nullopt;
    }
  }

  std::optional<KPoly> poly(ExprId e) {
    // Failures are stored too, so a shared subexpression that cannot be converted is not tried
    // again.
    if (auto it = memo.find(e); it != memo.end()) return it->second;
    budget_poll();
    auto p = node_poly(e);
    memo.emplace(e, p);
    return p;
  }

  ExprId element_expr(const KElem& c) {
    const ExprId u = pool.from_rational(qpoly_coeff(c, 0));
    const mpq_class v = qpoly_coeff(c, 1);
    // Returning here also keeps N unread when K is Q, where no radicand was set and elements have
    // no s part.
    if (v == 0) return u;
    const ExprId root = pool.func("sqrt", {pool.from_rational(*N)});
    const ExprId vs = pool.mul({pool.from_rational(v), root});
    return pool.add({u, vs});
  }

  ExprId poly_expr(const KPoly& p) {
    std::vector<ExprId> terms;
    for (size_t i = 0; i < p.size(); ++i) {
      if (qpoly_is_zero(p[i])) continue;
      const ExprId c = element_expr(p[i]);
      const ExprId power = pool.pow(y, pool.integer_i64(int64_t(i)));
      terms.push_back(pool.mul({c, power}));
    }
    if (terms.empty()) return pool.integer_i32(0);
    return pool.add(std::move(terms));
  }
};

// Unwraps a field result. A budget error is rethrown as BudgetExhausted so that it is not mistaken
// for "no such form"; other errors set the flag, and the caller must test it before using the
// empty value returned.
template <class T>
T checked(KResult<T> r, bool& failed) {
  if (r) return std::move(*r);
  if (r.error().budget) throw BudgetExhausted(*r.error().budget);
  failed = true;
  return T{};
}

}  // namespace

std::optional<ExprId> continuous_angle(ExprId a, ExprId b, ExprPool& pool) {
  absl::flat_hash_set<ExprId> symbols;
  collect_symbols(a, pool, symbols);
  collect_symbols(b, pool, symbols);
  if (symbols.size() != 1) return std::nullopt;
  if (!check_depth(pool.entry(a).depth) || !check_depth(pool.entry(b).depth)) return std::nullopt;
  Converter conv{pool, *symbols.begin(), std::nullopt, std::nullopt};
  absl::flat_hash_set<ExprId> seen;
  if (!conv.find_radicand(a, seen) || !conv.find_radicand(b, seen)) return std::nullopt;
  // s is a root of x² − N, or of x − 1 when no irrational root occurred, which makes K plain Q.
  conv.K = make_number_field(conv.N ? QPoly{mpq_class(-*conv.N), 0, 1} : QPoly{-1, 1});
  if (!conv.K) return std::nullopt;
  const NumberField& K = *conv.K;
  auto pa = conv.poly(a), pb = conv.poly(b);
  // An empty pa means a = 0 and is refused. An empty pb is accepted: the loop stops at once and
  // the angle is 0.
  if (!pa || !pb || pa->empty()) return std::nullopt;
  // 2·atan(A/B) = Σ 2·atan(Pⱼ) up to a constant: while B does not divide A,
  // with D·B − C·A = gcd(A, B), 2·atan(A/B) = 2·atan((A·D + B·C)/G) + 2·atan(D/C).
  KPoly A = *pb, B = *pa;
  std::vector<ExprId> terms;
  bool failed = false;
  // For a = x² − 1, b = x the pair (x, x² − 1) is first swapped to (1 − x², x). The gcd step gives
  // D = x, C = −1, G = 1 and the term atan(−x³), leaving (x, −1), which divides evenly and adds
  // atan(−x).
  for (int step = 0; step <= 2 * kMaxAngleDegree + 2; ++step) {
    budget_poll();
    if (A.empty()) break;
    if (B.empty()) return std::nullopt;
    auto [q, r] = checked(K.poly_divrem(A, B), failed);
    if (failed) return std::nullopt;
    if (kpoly_trim(r).empty()) {
      terms.push_back(pool.func("atan", {conv.poly_expr(kpoly_trim(q))}));
      A.clear();
      break;
    }
    if (kpoly_degree(A) < kpoly_degree(B)) {
      // 2·atan(A/B) = 2·atan(−B/A) up to a constant.
      KPoly minus_B = K.poly_sub(KPoly{}, B);
      B = std::move(A);
      A = kpoly_trim(std::move(minus_B));
      continue;
    }
    // Passing −A makes the cofactors satisfy D·B − C·A = G, the sign the identity above needs.
    auto [G, D, C] = checked(K.poly_ext_gcd(B, K.poly_sub(KPoly{}, A)), failed);
    if (failed || G.empty()) return std::nullopt;
    const KPoly numerator = K.poly_add(K.poly_mul(A, D), K.poly_mul(B, C));
    KPoly P = checked(K.poly_exact_div(numerator, G), failed);
    if (failed) return std::nullopt;
    terms.push_back(pool.func("atan", {conv.poly_expr(kpoly_trim(P))}));
    A = kpoly_trim(D);
    B = kpoly_trim(C);
  }
  // The breaks leave the loop with A empty, so a nonempty A means the step bound ran out and the
  // terms cover only part of the angle.
  if (!A.empty()) return std::nullopt;
  if (terms.empty()) return pool.integer_i32(0);
  return pool.add(std::move(terms));
}

}  // namespace quorvane
