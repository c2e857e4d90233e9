#include "calculus/constant_sign.hpp"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "eval/float_eval.hpp"
#include "kernel/children.hpp"
#include "kernel/dag_walk.hpp"

namespace quorvane {

namespace {

// A nonzero value as sign · exp(log_abs), log_abs within ± err.
struct Magnitude {
  int sign;
  double log_abs;
  double err;
};

// Relative error allowed on every logarithm computed in doubles: far above
// the rounding of the few operations each node takes.
constexpr double kRelErr = 1e-12;
// A double below this size is too close to zero to give a sign from.
constexpr double kTiny = 1e-9;
// Deeper graphs are left undecided rather than recursed into.
constexpr int kMaxDepth = 512;

double log_abs_of(const mpz_class& z) {
  long exp2 = 0;
  const double m = mpz_get_d_2exp(&exp2, z.get_mpz_t());
  return std::log(std::fabs(m)) + double(exp2) * std::log(2.0);
}

double log_abs_of(const Mpfr& v) {
  long exp2 = 0;
  const double m = mpfr_get_d_2exp(&exp2, v.get(), MPFR_RNDN);
  return std::log(std::fabs(m)) + double(exp2) * std::log(2.0);
}

Magnitude with_rounding(int sign, double log_abs, double err) {
  return Magnitude{sign, log_abs, err + kRelErr * (std::fabs(log_abs) + 1)};
}

class Reader {
 public:
  // pi is a symbol to the double evaluator; its value is bound here.
  explicit Reader(const ExprPool& pool, ExprId root) : pool_(pool) {
    walk_dag(root, pool, [&](ExprId id, const ExprData& d, auto enter) {
      if (const auto* s = std::get_if<node::Symbol>(&d)) {
        if (s->name == "pi" && s->domain == Domain::Positive) pi_.emplace(id, std::numbers::pi);
        return false;
      }
      for (ExprId c : children(d, Children::Tree)) enter(c);
      return false;
    });
  }

  std::optional<Magnitude> of(ExprId e, int depth) {
    if (depth > kMaxDepth) return std::nullopt;
    if (auto it = memo_.find(e); it != memo_.end()) return it->second;
    std::optional<Magnitude> m = read(e, depth + 1);
    if (m && !(std::isfinite(m->log_abs) && std::isfinite(m->err))) m.reset();
    memo_.emplace(e, m);
    return m;
  }

 private:
  std::optional<Magnitude> read(ExprId e, int depth) {
    const ExprData& d = pool_.node(e);
    if (const auto* i = std::get_if<node::Integer>(&d)) {
      const int s = sgn(i->value.inner);
      if (s == 0) return std::nullopt;
      return with_rounding(s, log_abs_of(i->value.inner), 0);
    }
    if (const auto* r = std::get_if<node::Rational>(&d)) {
      const int s = sgn(r->value.inner);
      if (s == 0) return std::nullopt;
      return with_rounding(s, log_abs_of(r->value.inner.get_num()) - log_abs_of(r->value.inner.get_den()), 0);
    }
    if (const auto* f = std::get_if<node::Float>(&d)) {
      if (!mpfr_regular_p(f->value.inner.get())) return std::nullopt;
      return with_rounding(mpfr_sgn(f->value.inner.get()), log_abs_of(f->value.inner), 0);
    }
    if (const auto* p = std::get_if<node::Pow>(&d)) return power(*p, depth);
    if (const auto* m = std::get_if<node::Mul>(&d)) return product(m->children, depth);
    if (const auto* a = std::get_if<node::Add>(&d)) return sum(e, a->children, depth);
    if (std::holds_alternative<node::Func>(d)) {
      const std::vector<ExprId>& args = std::get<node::Func>(d).args;
      if (pool_.head(e) == Head::exp && args.size() == 1) return exponential(args[0], depth);
      if (pool_.head(e) == Head::log && args.size() == 1) return logarithm(args[0], depth);
    }
    return leaf(e);
  }

  // Any other node (pi, sin(1), sqrt(2) − 1 as a whole) by its double value.
  std::optional<Magnitude> leaf(ExprId e) {
    const std::optional<double> v = value(e);
    if (!v || std::fabs(*v) < kTiny) return std::nullopt;
    return with_rounding(*v > 0 ? 1 : -1, std::log(std::fabs(*v)), kTiny);
  }

  std::optional<double> value(ExprId e) {
    const std::optional<double> v = eval_f64_node(e, pi_, pool_, f64_memo_);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
  }

  // |b^k| = exp(k · log |b|), with the errors of both factors carried.
  std::optional<Magnitude> power(const node::Pow& p, int depth) {
    const std::optional<Magnitude> base = of(p.base, depth);
    const std::optional<Scale> k = scale(p.exp, depth);
    if (!base || !k) return std::nullopt;
    int sign = 1;
    if (base->sign < 0) {
      // Only an integer power of a negative number is real.
      const auto* n = std::get_if<node::Integer>(&pool_.node(p.exp));
      if (!n) return std::nullopt;
      sign = mpz_odd_p(n->value.inner.get_mpz_t()) ? -1 : 1;
    }
    const double x = std::fabs(k->value), x_err = x * k->rel_err;
    return with_rounding(sign, k->value * base->log_abs, x * base->err + x_err * (std::fabs(base->log_abs) + base->err));
  }

  std::optional<Magnitude> product(const std::vector<ExprId>& factors, int depth) {
    Magnitude out{1, 0, 0};
    for (ExprId f : factors) {
      const std::optional<Magnitude> m = of(f, depth);
      if (!m) return std::nullopt;
      out.sign *= m->sign;
      out.log_abs += m->log_abs;
      out.err += m->err;
    }
    return with_rounding(out.sign, out.log_abs, out.err);
  }

  // Terms of one sign add as a log-sum-exp, which moves by no more than the
  // largest error of a term. Otherwise the sum has the sign of the largest
  // term when the others together are less than half of it, r of it at most:
  // its log then lies within −log(1 − r) of that term's.
  std::optional<Magnitude> sum(ExprId e, const std::vector<ExprId>& terms, int depth) {
    std::vector<Magnitude> ms;
    ms.reserve(terms.size());
    for (ExprId t : terms) {
      const std::optional<Magnitude> m = of(t, depth);
      if (!m) return std::nullopt;
      ms.push_back(*m);
    }
    if (ms.empty()) return std::nullopt;
    const auto top = std::ranges::max_element(ms, {}, [](const Magnitude& m) { return m.log_abs; });
    double rest = -std::numeric_limits<double>::infinity(), scaled = 0, err = 0;
    bool same_sign = true;
    for (auto it = ms.begin(); it != ms.end(); ++it) {
      same_sign = same_sign && it->sign == top->sign;
      scaled += std::exp(it->log_abs - top->log_abs);
      err = std::max(err, it->err);
      if (it != top) rest = std::max(rest, it->log_abs + it->err);
    }
    if (same_sign) return with_rounding(top->sign, top->log_abs + std::log(scaled), err);
    const double r = std::exp(rest + std::log(double(ms.size() - 1)) - (top->log_abs - top->err));
    if (r < 0.5) return with_rounding(top->sign, top->log_abs, top->err - std::log1p(-r));
    return sum_in_doubles(e, top->log_abs + top->err);
  }

  // Terms of like size (√2 − 1) in doubles, when they fit there and their sum
  // keeps far more than the rounding that cancellation leaves of them.
  std::optional<Magnitude> sum_in_doubles(ExprId e, double top_log_abs) {
    if (top_log_abs > 600) return std::nullopt;
    const std::optional<double> v = value(e);
    if (!v || std::fabs(*v) < kTiny * std::max(1.0, std::exp(top_log_abs))) return std::nullopt;
    return with_rounding(*v > 0 ? 1 : -1, std::log(std::fabs(*v)), kTiny);
  }

  std::optional<Magnitude> exponential(ExprId arg, int depth) {
    const std::optional<Scale> a = scale(arg, depth);
    if (!a) return std::nullopt;
    return with_rounding(1, a->value, std::fabs(a->value) * a->rel_err);
  }

  // A number that scales a logarithm (an exponent, the argument of exp), from
  // its magnitude; one past e^700 is no factor any comparison here survives.
  struct Scale {
    double value;
    double rel_err;
  };
  std::optional<Scale> scale(ExprId e, int depth) {
    const std::optional<Magnitude> m = of(e, depth);
    if (!m || m->log_abs > 700) return std::nullopt;
    return Scale{m->sign * std::exp(m->log_abs), std::expm1(m->err)};
  }

  // log a is positive for a > 1 and negative for 0 < a < 1; its magnitude is
  // that of log |a|'s value, read from the bounds on it.
  std::optional<Magnitude> logarithm(ExprId arg, int depth) {
    const std::optional<Magnitude> a = of(arg, depth);
    if (!a || a->sign < 0) return std::nullopt;
    const double lo = std::fabs(a->log_abs) - a->err;
    if (lo <= 0) return std::nullopt;
    const double mid = std::log(std::fabs(a->log_abs));
    return with_rounding(a->log_abs > 0 ? 1 : -1, mid, std::log(std::fabs(a->log_abs) / lo));
  }

  const ExprPool& pool_;
  absl::flat_hash_map<ExprId, std::optional<Magnitude>> memo_;
  F64Bindings pi_;
  F64Memo f64_memo_;
};

}  // namespace

std::optional<int> sign_of_huge_constant(const ExprPool& pool, ExprId e) {
  const std::optional<Magnitude> m = Reader(pool, e).of(e, 0);
  if (!m) return std::nullopt;
  return m->sign;
}

}  // namespace quorvane
