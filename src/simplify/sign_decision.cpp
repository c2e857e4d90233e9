#include "simplify/sign_decision.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "budget/budget.hpp"
#include "eval/interval_eval.hpp"
#include "kernel/dag_walk.hpp"
#include "kernel/structural.hpp"
#include "simplify/constant_balls.hpp"
#include "simplify/constant_magnitude.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/realness.hpp"
#include "simplify/two_argument_values.hpp"
#include "simplify/vanishing.hpp"

namespace quorvane {

namespace {

std::optional<int> rational_sign(ExprId e, const ExprPool& pool) {
  const ExprData& d = pool.node(e);
  if (const auto* i = std::get_if<node::Integer>(&d)) return sgn(i->value.inner);
  if (const auto* q = std::get_if<node::Rational>(&d)) return sgn(q->value.inner);
  return std::nullopt;
}

// Balls of a constant at growing precision until `decided` accepts one.
template <class Decided>
auto refine(ExprId e, ExprPool& pool, Decided decided) -> decltype(decided(std::declval<const ArbBall&>())) {
  for (uint32_t prec = kFirstBallPrec; prec <= kLastBallPrec; prec *= 2) {
    budget_poll();
    const std::optional<ArbBall> v = interval_eval(constant_env(pool, prec), e, pool);
    if (!v) return std::nullopt;
    if (auto out = decided(*v)) return out;
  }
  return std::nullopt;
}

mpz_class floor_of(const Mpfr& v) {
  mpz_class z;
  mpfr_get_z(z.get_mpz_t(), v.get(), MPFR_RNDD);
  return z;
}

// The signs of constants decided on this thread. A constant's sign is a fact
// about its node, so it stands as long as the pool (whose identity is part
// of the key); engines ask about the same constants again and again.
class RememberedSigns {
 public:
  static constexpr size_t kMaxRemembered = 1 << 14;
  using Key = std::pair<uint64_t, ExprId>;

  const std::optional<int>* find(const Key& k) const {
    auto it = known_.find(k);
    return it == known_.end() ? nullptr : &it->second;
  }
  void remember(const Key& k, std::optional<int> s) {
    if (known_.size() >= kMaxRemembered) known_.clear();
    known_.emplace(k, s);
  }

 private:
  absl::flat_hash_map<Key, std::optional<int>> known_;
};

thread_local RememberedSigns t_remembered;

// The constants left undecided during the outermost decision open on this
// thread. A constant no ball decides asks whether the arguments of its
// logarithms and roots are in their domains, and each argument's decision
// asks the same of the arguments below it: sixty nested logarithms would be
// decided again along every path, 2^60 times. Within one decision the budget
// is the same, so an undecided verdict stands until it returns.
class OpenDecision {
 public:
  OpenDecision() { ++open_; }
  ~OpenDecision() {
    if (--open_ == 0) undecided_.clear();
  }
  OpenDecision(const OpenDecision&) = delete;
  OpenDecision& operator=(const OpenDecision&) = delete;

  static bool undecided(const RememberedSigns::Key& k) { return undecided_.contains(k); }
  static void leave_undecided(const RememberedSigns::Key& k) { undecided_.insert(k); }

 private:
  static thread_local unsigned open_;
  static thread_local absl::flat_hash_set<RememberedSigns::Key> undecided_;
};

thread_local unsigned OpenDecision::open_ = 0;
thread_local absl::flat_hash_set<RememberedSigns::Key> OpenDecision::undecided_;

std::optional<int> decide_constant(ExprId e, ExprPool& pool);

std::optional<int> sign_of_constant(ExprId e, ExprPool& pool) {
  if (auto q = rational_sign(e, pool)) return q;
  if (ExprPool::is_private(e)) return decide_constant(e, pool);
  const RememberedSigns::Key key{pool.identity(), e};
  if (const std::optional<int>* known = t_remembered.find(key)) return *known;
  const OpenDecision open;
  if (OpenDecision::undecided(key)) return std::nullopt;
  const std::optional<int> s = decide_constant(e, pool);
  // Only a verdict is remembered past this decision: an undecided constant
  // may be decided later under a larger budget.
  if (s) t_remembered.remember(key, s);
  else OpenDecision::leave_undecided(key);
  return s;
}

std::optional<int> decide_constant(ExprId given, ExprPool& pool) {
  // atan2, max and min have no balls: they are asked in the forms their
  // decided signs give (atan2(1, √3) is atan(1/√3)).
  const ExprId e = with_decided_two_argument_calls(given, pool);
  for (uint32_t prec = kFirstBallPrec; prec <= kLastBallPrec; prec *= 2) {
    budget_poll();
    const IntervalEnv env = constant_env(pool, prec);
    const std::optional<ArbBall> v = interval_eval(env, e, pool);
    if (v) {
      if (const std::optional<int> s = strict_ball_sign(*v)) return s;
      // A ball holding 0 at the first precision: most often a zero the
      // simplifier sees at once (e^0 − 1 at a removable point).
      if (prec == kFirstBallPrec && is_zero_expr(simplify(e, pool).value, pool)) return 0;
    } else if (prec == kFirstBallPrec && constant_is_real(e, pool) == false) {
      return std::nullopt;  // not a real number (√−1): it has no sign
    }
    // No ball, or one holding 0: a part may lie past the range of a float
    // (3^(2^60) overflows, (√2 − 1)^(2^60) underflows to 0) or be a power too
    // large to form ((1 + 10^-20)^(10^20)); its magnitudes in logarithms.
    if (const std::optional<int> s = sign_by_magnitudes(e, env, pool)) return s;
  }
  // No ball excludes 0: exact reasoning only.
  if (const std::optional<int> s = sign_by_domains(pool, e); s && *s != 0) return s;
  if (vanishes_identically(e, pool)) return 0;
  return std::nullopt;
}

// A sum of a constant part and a part the domains give a strict sign, both of
// one sign: 1 − π − 2a for a > 0 is negative.
std::optional<int> sign_of_split_sum(ExprId e, ExprPool& pool) {
  const auto* sum = std::get_if<node::Add>(&pool.node(e));
  if (!sum) return std::nullopt;
  std::vector<ExprId> fixed, moving;
  for (ExprId t : std::vector<ExprId>(sum->children)) (is_number_constant(t, pool) ? fixed : moving).push_back(t);
  if (fixed.empty() || moving.empty()) return std::nullopt;
  const std::optional<int> rest = sign_by_domains(pool, simplify(pool.add(std::move(moving)), pool).value);
  if (!rest || *rest == 0) return std::nullopt;
  return sign_of_constant(pool.add(std::move(fixed)), pool) == rest ? rest : std::nullopt;
}

}  // namespace

std::optional<int> decided_sign(ExprId e, ExprPool& pool) {
  if (auto q = rational_sign(e, pool)) return q;
  // Past the depth guard nothing here may recurse into it (the simplifier
  // would refuse it as an error): no verdict.
  if (!check_depth(pool, e)) return std::nullopt;
  // A constant goes to balls as written: the simplifier may fold a float
  // bound and π into one rounded number.
  if (is_number_constant(e, pool)) return sign_of_constant(e, pool);
  if (const std::optional<int> by_domains = sign_by_domains(pool, e)) return by_domains;
  const ExprId s = simplify(e, pool).value;
  if (is_zero_expr(s, pool)) return 0;
  if (is_number_constant(s, pool)) return sign_of_constant(s, pool);
  if (const std::optional<int> by_domains = sign_by_domains(pool, s)) return by_domains;
  return sign_of_split_sum(s, pool);
}

std::optional<bool> constant_is_real(ExprId e, ExprPool& pool) {
  if (!is_number_constant(e, pool)) return std::nullopt;
  const ExprId one = pool.integer_i32(1), minus_one = pool.integer_i32(-1);
  // sign(1 − u²) and sign(u² − 1), the sides of ±1.
  const auto inside_unit = [&](ExprId u) {
    return decided_sign(pool.add({one, pool.mul({minus_one, pool.pow(u, pool.integer_i32(2))})}), pool);
  };
  const auto above = [&](ExprId u, int k) { return decided_sign(pool.add({u, pool.integer_i32(-k)}), pool); };
  bool undecided = false, outside = false;
  // Records whether a domain test put the argument inside (sign in `allowed`).
  const auto check = [&](std::optional<int> s, bool negative_ok, bool zero_ok, bool positive_ok) {
    if (!s) undecided = true;
    else if ((*s < 0 && !negative_ok) || (*s == 0 && !zero_ok) || (*s > 0 && !positive_ok)) outside = true;
  };
  walk_dag(e, pool, [&](ExprId id, const ExprData& d, auto enter) {
    budget_poll();
    if (const auto* p = std::get_if<node::Pow>(&d)) {
      const node::Pow pw = *p;
      const std::optional<int> k = rational_sign(pw.exp, pool);
      const bool integer = std::holds_alternative<node::Integer>(pool.node(pw.exp));
      if (!integer) check(decided_sign(pw.base, pool), false, k && *k > 0, true);
      else if (k && *k < 0) check(decided_sign(pw.base, pool), true, false, true);
    } else if (const auto* f = std::get_if<node::Func>(&d); f && f->args.size() == 1) {
      const ExprId u = f->args[0];
      switch (pool.head(id)) {
        case Head::log: case Head::ln: check(decided_sign(u, pool), false, false, true); break;
        case Head::sqrt: check(decided_sign(u, pool), false, true, true); break;
        case Head::asin: case Head::acos: check(inside_unit(u), false, true, true); break;
        case Head::atanh: check(inside_unit(u), false, false, true); break;
        case Head::acosh: check(above(u, 1), false, true, true); break;
        default: break;
      }
    }
    if (outside) return true;
    for_each_child(d, Children::Operands, enter);
    return false;
  });
  if (outside) return false;
  if (undecided) return std::nullopt;
  return true;
}

std::optional<std::pair<mpz_class, mpz_class>> floor_range(ExprId e, const mpz_class& cap, ExprPool& pool) {
  if (!is_number_constant(e, pool)) return std::nullopt;
  std::optional<std::pair<mpz_class, mpz_class>> last;
  auto out = refine(e, pool, [&](const ArbBall& v) -> std::optional<std::pair<mpz_class, mpz_class>> {
    const Mpfr lo = v.lower_bound(), hi = v.upper_bound();
    if (mpfr_number_p(lo.get()) == 0 || mpfr_number_p(hi.get()) == 0) return std::nullopt;
    std::pair<mpz_class, mpz_class> range{floor_of(lo), floor_of(hi)};
    if (abs(range.first) > cap || abs(range.second) > cap) return std::nullopt;
    if (range.first == range.second) return range;
    last = std::move(range);
    return std::nullopt;
  });
  if (out) return out;
  // An integer that no ball separates from its neighbour: both floors.
  if (last && last->second - last->first == 1) return last;
  return std::nullopt;
}

std::optional<bool> condition_holds_at(const SideCondition& c, const SubsMap& at, ExprPool& pool) {
  const std::optional<int> s = decided_sign(subs(c.expr, at, pool), pool);
  switch (c.kind) {
    case SideCondition::Kind::NonZero: return s ? std::optional(*s != 0) : std::nullopt;
    case SideCondition::Kind::Positive: return s ? std::optional(*s > 0) : std::nullopt;
    case SideCondition::Kind::InDomain:
      if (c.domain == Domain::NonNegative) return s ? std::optional(*s >= 0) : std::nullopt;
      if (c.domain == Domain::Positive) return s ? std::optional(*s > 0) : std::nullopt;
      if (c.domain == Domain::NonZero) return s ? std::optional(*s != 0) : std::nullopt;
      return true;
  }
  return std::nullopt;
}

}  // namespace quorvane
