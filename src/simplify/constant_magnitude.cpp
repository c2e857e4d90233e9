#include "simplify/constant_magnitude.hpp"

#include <absl/container/flat_hash_map.h>

#include "budget/budget.hpp"
#include "simplify/constant_balls.hpp"

namespace quorvane {

namespace {

// A nonzero value as sign · exp(log_abs).
struct Magnitude {
  int sign;
  ArbBall log_abs;
};

std::optional<Magnitude> of_ball(const ArbBall& b) {
  const std::optional<int> s = strict_ball_sign(b);
  if (!s) return std::nullopt;
  std::optional<ArbBall> log_abs = (*s > 0 ? b : ArbBall::neg(b)).log();
  if (!log_abs) return std::nullopt;
  return Magnitude{*s, std::move(*log_abs)};
}

bool finite(const ArbBall& b) { return mpfr_number_p(b.mid.get()) && mpfr_number_p(b.rad.get()); }

class Reader {
 public:
  Reader(const IntervalEnv& env, const ExprPool& pool) : env_(env), pool_(pool) {}

  std::optional<Magnitude> of(ExprId e) {
    if (auto it = memo_.find(e); it != memo_.end()) return it->second;
    budget_poll();
    std::optional<Magnitude> m = read(e);
    if (m && !finite(m->log_abs)) m.reset();
    memo_.emplace(e, m);
    return m;
  }

 private:
  std::optional<Magnitude> read(ExprId e) {
    const ExprData& d = pool_.node(e);
    if (const auto* p = std::get_if<node::Pow>(&d)) return power(p->base, p->exp);
    if (const auto* m = std::get_if<node::Mul>(&d)) return product(m->children);
    if (const auto* a = std::get_if<node::Add>(&d)) return sum(a->children);
    if (const auto* f = std::get_if<node::Func>(&d); f && f->args.size() == 1) {
      if (pool_.head(e) == Head::exp) return exponential(f->args[0]);
      if (pool_.head(e) == Head::log) return logarithm(f->args[0]);
      if (pool_.head(e) == Head::sqrt) return power(f->args[0], std::nullopt);
    }
    // Anything else (pi, sin(10^30), a number) by its own ball.
    const std::optional<ArbBall> v = interval_eval_node(env_, e, pool_);
    return v ? of_ball(*v) : std::nullopt;
  }

  // The value of a number that scales a logarithm (an exponent, the argument
  // of exp): it must have a ball of its own.
  std::optional<ArbBall> value(ExprId e) {
    std::optional<ArbBall> v = interval_eval_node(env_, e, pool_);
    if (!v || !finite(*v)) return std::nullopt;
    return v;
  }

  // b^k with |b^k| = exp(k·log |b|); a square root when k is absent.
  std::optional<Magnitude> power(ExprId base, std::optional<ExprId> exp) {
    const std::optional<Magnitude> b = of(base);
    if (!b) return std::nullopt;
    std::optional<ArbBall> k = exp ? value(*exp) : ArbBall::from_rational(mpq_class(1, 2), env_.prec);
    if (!k) return std::nullopt;
    int sign = 1;
    if (b->sign < 0) {
      // Only an integer power of a negative number is real.
      const auto* n = exp ? std::get_if<node::Integer>(&pool_.node(*exp)) : nullptr;
      if (!n) return std::nullopt;
      sign = mpz_odd_p(n->value.inner.get_mpz_t()) ? -1 : 1;
    }
    return Magnitude{sign, ArbBall::mul(*k, b->log_abs)};
  }

  std::optional<Magnitude> product(const std::vector<ExprId>& factors) {
    Magnitude out{1, ArbBall::small_int(env_.prec, 0)};
    for (ExprId f : factors) {
      const std::optional<Magnitude> m = of(f);
      if (!m) return std::nullopt;
      out.sign *= m->sign;
      out.log_abs = ArbBall::add(out.log_abs, m->log_abs);
    }
    return out;
  }

  // Σ sᵢ·exp(lᵢ) = exp(L)·Σ sᵢ·exp(lᵢ − L) with L the largest midpoint: the
  // scaled sum is a ball of moderate size whose sign is the sum's.
  std::optional<Magnitude> sum(const std::vector<ExprId>& terms) {
    std::vector<Magnitude> ms;
    ms.reserve(terms.size());
    for (ExprId t : terms) {
      std::optional<Magnitude> m = of(t);
      if (!m) return std::nullopt;
      ms.push_back(std::move(*m));
    }
    if (ms.empty()) return std::nullopt;
    const Magnitude* top = &ms[0];
    for (const Magnitude& m : ms)
      if (mpfr_greater_p(m.log_abs.mid.get(), top->log_abs.mid.get())) top = &m;
    // L is the exact midpoint, so the scaling adds no width of its own.
    ArbBall scale = top->log_abs;
    mpfr_set_zero(scale.rad.get(), 1);
    ArbBall total = ArbBall::small_int(env_.prec, 0);
    for (const Magnitude& m : ms) {
      const ArbBall shifted = ArbBall::sub(m.log_abs, scale);
      std::optional<ArbBall> part;
      // A term below e^-(prec + 16) of the largest moves the scaled sum by
      // less than 2^-(prec + 16), whatever its exact size.
      if (mpfr_cmp_si(shifted.hi().get(), -long(env_.prec) - 16) < 0) {
        Mpfr tiny(env_.prec);
        mpfr_set_ui_2exp(tiny.get(), 1, -long(env_.prec) - 16, MPFR_RNDU);
        part = ArbBall::symmetric(tiny.get(), env_.prec);
      } else {
        part = shifted.exp();
      }
      if (!part) return std::nullopt;
      total = ArbBall::add(total, m.sign > 0 ? std::move(*part) : ArbBall::neg(std::move(*part)));
    }
    std::optional<Magnitude> s = of_ball(total);
    if (!s) return std::nullopt;
    s->log_abs = ArbBall::add(s->log_abs, scale);
    return s;
  }

  std::optional<Magnitude> exponential(ExprId arg) {
    std::optional<ArbBall> a = value(arg);
    if (!a) return std::nullopt;
    return Magnitude{1, std::move(*a)};
  }

  // log a for a > 0 is the value log |a| itself: its sign and magnitude are
  // read from that ball (which holds 0 when a is too close to 1 to tell).
  std::optional<Magnitude> logarithm(ExprId arg) {
    const std::optional<Magnitude> a = of(arg);
    if (!a || a->sign < 0) return std::nullopt;
    return of_ball(a->log_abs);
  }

  const IntervalEnv& env_;
  const ExprPool& pool_;
  absl::flat_hash_map<ExprId, std::optional<Magnitude>> memo_;
};

}  // namespace

std::optional<int> sign_by_magnitudes(ExprId e, const IntervalEnv& env, const ExprPool& pool) {
  if (!check_depth(pool, e)) return std::nullopt;
  const std::optional<Magnitude> m = Reader(env, pool).of(e);
  if (!m) return std::nullopt;
  return m->sign;
}

}  // namespace quorvane
