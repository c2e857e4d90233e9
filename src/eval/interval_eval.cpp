#include "eval/interval_eval.hpp"

#include <absl/container/inlined_vector.h>

#include <span>

#include "base/depth_guard.hpp"
#include "primitive/registry.hpp"

namespace quorvane {

namespace {

// The literal's exact value: midpoint at the nearest double (at P bits), with
// the distance to the stored value as radius, so long literals stay enclosed.
ArbBall float_literal(mpfr_srcptr v, uint32_t p) {
  p = checked_prec(p);
  Mpfr m(p);
  mpfr_set_d(m.get(), mpfr_get_d(v, MPFR_RNDN), MPFR_RNDN);
  Mpfr r(p);
  if (mpfr_number_p(v) && mpfr_number_p(m.get())) {
    mpfr_sub(r.get(), v, m.get(), MPFR_RNDA);
    mpfr_abs(r.get(), r.get(), MPFR_RNDN);
  } else {
    mpfr_set_zero(r.get(), 1);
  }
  return ArbBall(std::move(m), std::move(r), p);
}

struct IntervalWalk {
  const IntervalEnv& env;
  const ExprPool& pool;
  absl::flat_hash_map<ExprId, std::optional<ArbBall>> values;
  absl::flat_hash_map<ExprId, uint8_t> codes;

  // Shared subtrees are computed once; leaves are cheaper to read again than
  // to remember, and the root is asked for only once.
  std::optional<ArbBall> value(ExprId id, bool root = false) {
    const ExprData& d = pool.node(id);
    const bool leaf_node = kind_of(d) != NodeKind::Add && kind_of(d) != NodeKind::Mul &&
                           kind_of(d) != NodeKind::Pow && kind_of(d) != NodeKind::Func &&
                           kind_of(d) != NodeKind::Piecewise;
    if (!leaf_node && !root)
      if (auto it = values.find(id); it != values.end()) return it->second;
    std::optional<ArbBall> r = compute(id, d);  // returned in place: a ball is not cheap to move
    if (r && !usable(*r)) r.reset();
    if (!leaf_node && !root) values.emplace(id, r);
    return r;
  }

  // A ball whose centre is undefined or infinite has no valid ends: it
  // encloses nothing, so the node has no ball.
  static bool usable(const ArbBall& b) { return mpfr_number_p(b.mid.get()) && !mpfr_nan_p(b.rad.get()); }

  uint8_t code(ExprId id) {
    if (auto it = codes.find(id); it != codes.end()) return it->second;
    uint8_t c = decide(id);
    codes.emplace(id, c);
    return c;
  }

  // Kept out of line so that the temporaries of the ball arithmetic do not
  // sit in every frame of the recursion.
  [[gnu::noinline]] static void accumulate(ArbBall& acc, ArbBall b, bool is_add) {
    acc = is_add ? ArbBall::add(std::move(acc), std::move(b)) : ArbBall::mul(std::move(acc), std::move(b));
  }

  // A run of equal factors (a sorted product keeps them together) is one
  // power: the pool flattens nested squarings into thousands of copies, and
  // the power's ball is the tighter one (x·x may dip below 0, x² does not).
  [[gnu::noinline]] std::optional<ArbBall> fold(const std::vector<ExprId>& kids, bool is_add) {
    ArbBall acc = ArbBall::small_int(env.prec, is_add ? 0 : 1);
    for (size_t i = 0; i < kids.size();) {
      size_t j = i + 1;
      while (!is_add && j < kids.size() && kids[j] == kids[i]) ++j;
      auto b = value(kids[i]);
      if (!b) return std::nullopt;
      accumulate(acc, j - i == 1 ? std::move(*b) : ArbBall::powi(*b, int64_t(j - i)), is_add);
      i = j;
    }
    return acc;
  }

  [[gnu::noinline]] std::optional<ArbBall> power(const node::Pow& pw) {
    auto base = value(pw.base);
    if (!base) return std::nullopt;
    auto ex = value(pw.exp);
    if (!ex) return std::nullopt;
    // A pole inside the base ball, or a base reaching below 0 under a power
    // that is not an integer, has no real value there. The whole line the
    // ball power answers with would stand for a real number, and an exact 0
    // factor would then wipe it out (x·x⁻¹ at 0 came out as exactly 0).
    const bool integer_exponent = mpfr_zero_p(ex->rad.get()) && mpfr_integer_p(ex->mid.get());
    if (mpfr_sgn(ex->lo().get()) < 0 && base->contains_zero()) return std::nullopt;
    if (!integer_exponent && mpfr_sgn(base->lo().get()) < 0) return std::nullopt;
    if (const auto* n = std::get_if<node::Integer>(&pool.node(pw.exp))) {
      if (!n->value.fits_i64()) return std::nullopt;
      return ArbBall::powi(*base, n->value.to_i64());
    }
    // A half-integer power of a base that is not negative: one square root and
    // an integer power, far cheaper than the general power's log and exp at
    // each corner (the residuals of square-root answers are full of them).
    if (const auto* r = std::get_if<node::Rational>(&pool.node(pw.exp));
        r && r->value.inner.get_den() == 2 && r->value.inner.get_num().fits_slong_p())
      if (auto root = base->sqrt()) return ArbBall::powi(*root, r->value.inner.get_num().get_si());
    return ArbBall::pow(*base, *ex);
  }

  [[gnu::noinline]] std::optional<ArbBall> function(const node::Func& f) {
    if (f.args.empty()) return std::nullopt;
    // The usual f(x): the bound ball is handed over where it lies, not copied.
    if (f.args.size() == 1 && kind_of(pool.node(f.args[0])) == NodeKind::Symbol) {
      const ArbBall* b = env.find(f.args[0]);
      if (!b || !usable(*b)) return std::nullopt;  // as the leaf itself would be refused
      return builtin_registry().numeric_ball_by_name(f.name, std::span<const ArbBall>(b, 1));
    }
    absl::InlinedVector<ArbBall, 2> args;
    for (ExprId a : f.args) {
      auto b = value(a);
      if (!b) return std::nullopt;
      args.push_back(std::move(*b));
    }
    return builtin_registry().numeric_ball_by_name(f.name, args);
  }

  std::optional<ArbBall> compute(ExprId id, const ExprData& d) {
    switch (kind_of(d)) {
      case NodeKind::Add: return fold(std::get<node::Add>(d).children, true);
      case NodeKind::Mul: return fold(std::get<node::Mul>(d).children, false);
      case NodeKind::Pow: return power(std::get<node::Pow>(d));
      case NodeKind::Func: return function(std::get<node::Func>(d));
      case NodeKind::Piecewise: return piecewise(std::get<node::Piecewise>(d));
      default: return leaf(id, d);
    }
  }

  [[gnu::noinline]] std::optional<ArbBall> piecewise(const node::Piecewise& pw) {
    for (const auto& [cond, val] : pw.branches) {
      uint8_t c = code(cond);
      if (c == kPredTrue) return value(val);
      if (c == kPredUndecided) return std::nullopt;
    }
    return value(pw.default_value);
  }

  // Symbols, literals and predicate nodes.
  [[gnu::noinline]] std::optional<ArbBall> leaf(ExprId id, const ExprData& d) {
    uint32_t p = env.prec;
    switch (kind_of(d)) {
      case NodeKind::Symbol: {
        const ArbBall* b = env.find(id);
        if (!b) return std::nullopt;
        return *b;
      }
      case NodeKind::Integer: return ArbBall::from_integer(std::get<node::Integer>(d).value.inner, p);
      case NodeKind::Rational: return ArbBall::from_rational(std::get<node::Rational>(d).value.inner, p);
      case NodeKind::Float: return float_literal(std::get<node::Float>(d).value.inner.get(), p);
      case NodeKind::Predicate: {
        uint8_t c = code(id);
        if (c == kPredUndecided) return std::nullopt;
        return ArbBall::small_int(p, c == kPredTrue ? 1 : 0);
      }
      default: return std::nullopt;
    }
  }

  uint8_t decide(ExprId id) {
    const auto* pr = std::get_if<node::Predicate>(&pool.node(id));
    if (!pr) return kPredUndecided;
    switch (pr->kind) {
      case PredicateKind::And:
        for (ExprId a : pr->args)
          if (uint8_t c = code(a); c != kPredTrue) return c;
        return kPredTrue;
      case PredicateKind::Or:
        for (ExprId a : pr->args)
          if (uint8_t c = code(a); c != kPredFalse) return c;
        return kPredFalse;
      case PredicateKind::Not: {
        if (pr->args.empty()) return kPredUndecided;
        uint8_t c = code(pr->args[0]);
        return c == kPredUndecided ? c : c == kPredTrue ? kPredFalse : kPredTrue;
      }
      case PredicateKind::True: return kPredTrue;
      case PredicateKind::False: return kPredFalse;
      default: break;
    }
    if (pr->args.size() != 2) return kPredUndecided;
    auto a = value(pr->args[0]);
    if (!a) return kPredUndecided;
    auto b = value(pr->args[1]);
    if (!b) return kPredUndecided;
    return compare(pr->kind, *a, *b);
  }

  static uint8_t compare(PredicateKind kind, const ArbBall& a, const ArbBall& b) {
    Mpfr alo = a.lo(), ahi = a.hi(), blo = b.lo(), bhi = b.hi();
    auto lt = [](const Mpfr& x, const Mpfr& y) { return mpfr_less_p(x.get(), y.get()) != 0; };
    auto le = [](const Mpfr& x, const Mpfr& y) { return mpfr_lessequal_p(x.get(), y.get()) != 0; };
    auto gt = [](const Mpfr& x, const Mpfr& y) { return mpfr_greater_p(x.get(), y.get()) != 0; };
    auto ge = [](const Mpfr& x, const Mpfr& y) { return mpfr_greaterequal_p(x.get(), y.get()) != 0; };
    bool same_point = mpfr_zero_p(a.rad.get()) && mpfr_zero_p(b.rad.get()) && mpfr_equal_p(a.mid.get(), b.mid.get());
    bool apart = lt(ahi, blo) || gt(alo, bhi);
    switch (kind) {
      case PredicateKind::Lt: return lt(ahi, blo) ? kPredTrue : ge(alo, bhi) ? kPredFalse : kPredUndecided;
      case PredicateKind::Le: return le(ahi, blo) ? kPredTrue : gt(alo, bhi) ? kPredFalse : kPredUndecided;
      case PredicateKind::Gt: return gt(alo, bhi) ? kPredTrue : le(ahi, blo) ? kPredFalse : kPredUndecided;
      case PredicateKind::Ge: return ge(alo, bhi) ? kPredTrue : lt(ahi, blo) ? kPredFalse : kPredUndecided;
      case PredicateKind::Eq: return same_point ? kPredTrue : apart ? kPredFalse : kPredUndecided;
      case PredicateKind::Ne: return apart ? kPredTrue : same_point ? kPredFalse : kPredUndecided;
      default: return kPredUndecided;
    }
  }
};

}  // namespace

void IntervalEnv::bind(ExprId symbol, const ArbBall& ball) { bind_ball(symbol, ball); }
void IntervalEnv::bind(ExprId symbol, ArbBall&& ball) { bind_ball(symbol, std::move(ball)); }

template <class Ball>
void IntervalEnv::bind_ball(ExprId symbol, Ball&& ball) {
  if (std::optional<uint32_t> i = slot(symbol)) {
    items_[*i].second = std::forward<Ball>(ball);
    return;
  }
  items_.emplace_back(symbol, std::forward<Ball>(ball));
  if (items_.size() < kIndexFrom) return;
  if (index_.empty())
    for (uint32_t i = 0; i + 1 < items_.size(); ++i) index_.emplace(items_[i].first, i);
  index_.emplace(symbol, uint32_t(items_.size() - 1));
}

const ArbBall* IntervalEnv::find(ExprId symbol) const {
  std::optional<uint32_t> i = slot(symbol);
  return i ? &items_[*i].second : nullptr;
}

std::optional<uint32_t> IntervalEnv::slot(ExprId symbol) const {
  if (!index_.empty()) {
    auto it = index_.find(symbol);
    if (it == index_.end()) return std::nullopt;
    return it->second;
  }
  for (uint32_t i = 0; i < items_.size(); ++i)
    if (items_[i].first == symbol) return i;
  return std::nullopt;
}

std::optional<ArbBall> interval_eval_node(const IntervalEnv& env, ExprId id, const ExprPool& pool) {
  if (!check_depth(pool, id)) return std::nullopt;
  IntervalWalk w{env, pool, {}, {}};
  return w.value(id, true);
}

std::optional<ArbBall> interval_eval(const IntervalEnv& env, ExprId id, const ExprPool& pool) {
  return interval_eval_node(env, id, pool);
}

uint8_t interval_eval_predicate(const IntervalEnv& env, ExprId id, const ExprPool& pool) {
  if (!check_depth(pool, id)) return kPredUndecided;
  IntervalWalk w{env, pool, {}, {}};
  return w.code(id);
}

}  // namespace quorvane
