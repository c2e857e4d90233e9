#include "definite/base/sign_between.hpp"

#include <absl/container/flat_hash_map.h>

#include <array>
#include <vector>

#include "budget/budget.hpp"
#include "derivative/diff.hpp"
#include "eval/interval_eval.hpp"
#include "kernel/children.hpp"
#include "kernel/dag_walk.hpp"
#include "kernel/pi.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "poly/real_roots.hpp"
#include "poly/unipoly.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/realness.hpp"
#include "simplify/sign_decision.hpp"

namespace quorvane {

namespace {

// Past this degree a polynomial's roots are not isolated.
constexpr int64_t kMaxDegree = 64;

// Bits an isolating interval is narrowed to, in turn, when it reaches over a bound.
constexpr std::array<uint32_t, 3> kNarrowBits = {0, 32, 128};

ExprId minus(ExprId a, ExprId b, ExprPool& pool) {
  return simplify(pool.add({a, pool.mul({pool.integer_i32(-1), b})}), pool).value;
}

// Whether a < b (1), a = b (0) or a > b (−1), decided.
std::optional<int> order(ExprId a, ExprId b, ExprPool& pool) { return decided_sign(minus(b, a, pool), pool); }

ExprId value_at(ExprId u, ExprId x, ExprId at, ExprPool& pool) {
  return simplify(subs(u, SubsMap{{x, at}}, pool), pool).value;
}

// Whether the root isolated by iv lies strictly between lo < hi: none while
// iv reaches over a bound. The root is iv.lo = iv.hi itself, or lies strictly
// inside (iv.lo, iv.hi), whose ends are no roots.
std::optional<bool> placed_inside(const RootInterval& iv, ExprId lo, ExprId hi, ExprPool& pool) {
  const ExprId l = pool.from_rational(iv.lo), h = pool.from_rational(iv.hi);
  const auto at_least = [](std::optional<int> s, int v) { return s && *s >= v; };
  const auto at_most = [](std::optional<int> s, int v) { return s && *s <= v; };
  if (iv.lo == iv.hi) {
    if (at_least(order(l, lo, pool), 0) || at_most(order(l, hi, pool), 0)) return false;
    if (at_least(order(lo, l, pool), 1) && at_least(order(l, hi, pool), 1)) return true;
    return std::nullopt;
  }
  if (at_least(order(h, lo, pool), 0) || at_most(order(l, hi, pool), 0)) return false;
  if (at_least(order(lo, l, pool), 0) && at_least(order(h, hi, pool), 0)) return true;
  return std::nullopt;
}

// Whether the polynomial u (rational coefficients) has no real root strictly
// between lo < hi; none when that is not decided.
std::optional<bool> root_free_inside(ExprId u, ExprId x, ExprId lo, ExprId hi, ExprPool& pool) {
  auto poly = UniPoly::from_symbolic_cleared(simplify_expanded(u, pool).value, x, pool);
  if (!poly || poly->degree() > kMaxDegree) return std::nullopt;
  const auto roots = isolate_real_roots(*poly);
  if (!roots) return std::nullopt;
  for (RootInterval iv : *roots) {
    budget_poll();
    std::optional<bool> inside;
    for (const uint32_t bits : kNarrowBits) {
      if (bits > 0) iv = narrow_root(*poly, iv, bits);
      if ((inside = placed_inside(iv, lo, hi, pool))) break;
    }
    if (!inside || *inside) return inside ? std::optional<bool>(false) : std::nullopt;
  }
  return true;
}

// The exact reading: u a line in x (by the signs at its ends) or a polynomial
// with rational coefficients (by its real roots placed against the bounds and
// its sign between); bounds lo < hi may hold parameters. None when u is
// neither or a placement is not decided; a verdict otherwise, which is none
// when u vanishes or turns sign strictly inside.
std::optional<std::optional<int>> exact_sign_inside(ExprId u, ExprId x, ExprId lo, ExprId hi, ExprPool& pool) {
  using Verdict = std::optional<std::optional<int>>;
  const ExprId at_lo = value_at(u, x, lo, pool), at_hi = value_at(u, x, hi, pool);
  const ExprId slope = minus(value_at(u, x, pool.integer_i32(1), pool), value_at(u, x, pool.integer_i32(0), pool), pool);
  const ExprId line = pool.add({pool.mul({slope, x}), value_at(u, x, pool.integer_i32(0), pool)});
  if (is_free_of(slope, x, pool) && simplify_expanded(minus(u, line, pool), pool).value == pool.integer_i32(0)) {
    // A line keeps the sign of its ends between them.
    const std::optional<int> s_lo = decided_sign(at_lo, pool), s_hi = decided_sign(at_hi, pool);
    if (!s_lo || !s_hi) return std::nullopt;
    if (*s_lo * *s_hi < 0) return Verdict(std::optional<int>());
    const int s = *s_lo != 0 ? *s_lo : *s_hi;
    return Verdict(s != 0 ? std::optional<int>(s) : std::nullopt);
  }
  const std::optional<bool> free = root_free_inside(u, x, lo, hi, pool);
  if (!free) return std::nullopt;
  if (!*free) return Verdict(std::optional<int>());
  const ExprId mid = simplify(pool.mul({pool.rational_i32(1, 2), pool.add({lo, hi})}), pool).value;
  const std::optional<int> s = decided_sign(value_at(u, x, mid, pool), pool);
  if (!s) return std::nullopt;
  return Verdict(*s != 0 ? s : std::nullopt);
}

constexpr uint32_t kBallPrec = 128;
// Halvings of the interval for one term: 2^4 pieces at most.
constexpr int kMaxHalvings = 4;

// The sign a term keeps: −1, 0 or +1, strict or not (a term that is ≥ 0 is
// {+1, false}); exactly 0 is {0, true}.
struct Kept {
  int sign;
  bool strict;
};

class Reader {
 public:
  Reader(ExprId x, ExprPool& pool) : x_(x), pool_(pool), env_(kBallPrec) {
    env_.bind(pi_symbol(pool), ArbBall::pi(kBallPrec));
  }

  // The interval of x; false when a bound is no finite number.
  bool set_interval(ExprId lo, ExprId hi) {
    const std::optional<ArbBall> l = number_ball(lo), h = number_ball(hi);
    if (!l || !h) return false;
    // The ends in ascending order, by the sign decider (two balls may overlap).
    const std::optional<int> order = decided_sign(pool_.add({hi, pool_.mul({pool_.integer_i64(-1), lo})}), pool_);
    if (!order) return false;
    const bool ascending = *order >= 0;
    lo_ = ascending ? lo : hi;
    hi_ = ascending ? hi : lo;
    return true;
  }

  std::optional<Kept> term(ExprId t) {
    if (free_of_x(t)) return by_domains(t);
    if (free_of_parameters(t)) return by_ball(t);
    // c·h(x): the factors free of x by the domains, the others by a ball.
    const auto* m = std::get_if<node::Mul>(&pool_.node(t));
    if (!m) return std::nullopt;
    std::vector<ExprId> constant, varying;
    for (ExprId c : m->children) (free_of_x(c) ? constant : varying).push_back(c);
    if (constant.empty() || varying.empty()) return std::nullopt;
    const ExprId h = varying.size() == 1 ? varying[0] : pool_.mul(std::move(varying));
    if (!free_of_parameters(h)) return std::nullopt;
    const ExprId c = constant.size() == 1 ? constant[0] : pool_.mul(std::move(constant));
    const std::optional<Kept> kc = by_domains(c), kh = by_ball(h);
    if (!kc || !kh) return std::nullopt;
    return Kept{kc->sign * kh->sign, kc->strict && kh->strict};
  }

 private:
  ExprId x_;
  ExprId lo_{}, hi_{};
  ExprPool& pool_;
  IntervalEnv env_;
  absl::flat_hash_map<ExprId, bool> free_of_x_;
  absl::flat_hash_map<ExprId, std::optional<ExprId>> derivative_;

  bool free_of_x(ExprId e) { return is_free_of_rec(e, x_, pool_, free_of_x_); }

  bool free_of_parameters(ExprId e) {
    const ExprId pi = pi_symbol(pool_);
    return !walk_dag(e, pool_, [&](ExprId n, const ExprData& d, auto&& enter) {
      if (std::holds_alternative<node::Symbol>(d)) return n != x_ && n != pi;
      for_each_child(d, Children::Operands, enter);
      return false;
    });
  }

  std::optional<ArbBall> number_ball(ExprId e) {
    if (!free_of_parameters(e) || !free_of_x(e)) return std::nullopt;
    std::optional<ArbBall> b = interval_eval(env_, e, pool_);
    if (!b || !mpfr_number_p(b->mid.get()) || !mpfr_number_p(b->rad.get())) return std::nullopt;
    return b;
  }

  std::optional<Kept> by_domains(ExprId c) {
    if (const std::optional<int> s = sign_by_domains(pool_, c)) return Kept{*s, true};
    if (is_known_nonnegative(pool_, c, 16)) return Kept{1, false};
    return std::nullopt;
  }

  // The sign of a ball: strict when it excludes 0, weak when 0 is its end.
  static std::optional<Kept> sign_of(const std::optional<ArbBall>& b) {
    if (!b || !mpfr_number_p(b->mid.get()) || !mpfr_number_p(b->rad.get())) return std::nullopt;
    if (b->is_exact() && mpfr_zero_p(b->mid.get())) return Kept{0, true};
    const double lo = b->lower_f64(), hi = b->upper_f64();
    if (lo > 0) return Kept{1, true};
    if (hi < 0) return Kept{-1, true};
    if (lo >= 0) return Kept{1, false};
    if (hi <= 0) return Kept{-1, false};
    return std::nullopt;
  }

  // h over [l, u] by one ball; where that holds 0 (sin x on [0, 1], exactly
  // 0 at an end), by its values at the ends when the ball of h' shows it
  // monotone there; else by the two halves, a few times over.
  std::optional<Kept> by_ball(ExprId h) { return piece(h, lo_, hi_, 0); }

  std::optional<Kept> piece(ExprId h, ExprId l, ExprId u, int depth) {
    budget_poll();
    const std::optional<ArbBall> bl = number_ball(l), bu = number_ball(u);
    if (!bl || !bu) return std::nullopt;
    env_.bind(x_, ArbBall::hull(*bl, *bu));
    if (std::optional<Kept> k = sign_of(interval_eval(env_, h, pool_))) return k;
    if (const std::optional<Kept> k = monotone(h, l, u)) return k;
    if (depth >= kMaxHalvings) return std::nullopt;
    const ExprId mid = simplify(pool_.mul({pool_.rational_i32(1, 2), pool_.add({l, u})}), pool_).value;
    const std::optional<Kept> left = piece(h, l, mid, depth + 1);
    if (!left) return std::nullopt;
    const std::optional<Kept> right = piece(h, mid, u, depth + 1);
    if (!right) return std::nullopt;
    if (left->sign == 0) return right;
    if (right->sign == 0) return left;
    if (left->sign != right->sign) return std::nullopt;
    return Kept{left->sign, left->strict && right->strict};
  }

  // With x bound to [l, u]: the sign of h from its values at l and u when h' has one sign there.
  std::optional<Kept> monotone(ExprId h, ExprId l, ExprId u) {
    auto dh = derivative_.find(h);
    if (dh == derivative_.end()) {
      const auto d = diff(h, x_, pool_);
      dh = derivative_.emplace(h, d ? std::optional(d->value) : std::nullopt).first;
    }
    if (!dh->second) return std::nullopt;
    const std::optional<Kept> slope = sign_of(interval_eval(env_, *dh->second, pool_));
    if (!slope || slope->sign == 0) return std::nullopt;
    const std::optional<Kept> first = sign_of(number_ball(at(h, l))), last = sign_of(number_ball(at(h, u)));
    if (!first || !last) return std::nullopt;
    // h runs from its value at one end to that at the other.
    const Kept from = slope->sign > 0 ? *first : *last, to = slope->sign > 0 ? *last : *first;
    if (from.sign >= 0 && to.sign > 0) return Kept{1, from.sign > 0};
    if (to.sign <= 0 && from.sign < 0) return Kept{-1, to.sign < 0};
    return std::nullopt;
  }

  ExprId at(ExprId h, ExprId c) { return simplify(subs(h, SubsMap{{x_, c}}, pool_), pool_).value; }
};

}  // namespace

std::optional<int> sign_between(ExprId g, ExprId x, ExprId lo, ExprId hi, ExprPool& pool, Ends ends) {
  if (const std::optional<int> ascending = order(lo, hi, pool); ascending && *ascending != 0) {
    const ExprId l = *ascending > 0 ? lo : hi, h = *ascending > 0 ? hi : lo;
    if (const auto inside = exact_sign_inside(g, x, l, h, pool)) {
      if (!*inside || ends == Ends::open) return *inside;
      // Closed: the ends keep the sign too.
      for (ExprId end : {l, h}) {
        const std::optional<int> s = decided_sign(value_at(g, x, end, pool), pool);
        if (!s || *s != **inside) return std::nullopt;
      }
      return *inside;
    }
  }
  Reader reader(x, pool);
  if (!reader.set_interval(lo, hi)) return std::nullopt;
  std::vector<ExprId> terms;
  if (const auto* s = std::get_if<node::Add>(&pool.node(g))) terms = s->children;
  else terms = {g};
  int sign = 0;
  bool strict = false;
  for (ExprId t : terms) {
    budget_poll();
    const std::optional<Kept> k = reader.term(t);
    if (!k) return std::nullopt;
    if (k->sign == 0) continue;
    if (sign != 0 && k->sign != sign) return std::nullopt;
    sign = k->sign;
    strict = strict || k->strict;
  }
  if (sign == 0 || !strict) return std::nullopt;
  return sign;
}

}  // namespace quorvane
