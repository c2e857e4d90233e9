/*
 * Rewrites an integrand as a rational function over a small tower: x with one exponential, x with
 * one logarithm, or powers of one exponential whose coefficients are rational in x and one
 * logarithm. Both entry points check the depth and gather the exp and log calls before choosing a
 * form. Related exponentials are first merged by exp_substitution into integer powers of a single
 * θ, and the integrand is converted after that replacement. A refusal travels back as a text
 * giving the reason.
 */
#include "integrate/risch/tower/simple_tower.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <cstdlib>
#include <map>
#include <numeric>
#include <vector>

#include "integrate/risch/fields/texpr_convert.hpp"
#include "integrate/risch/tower/utils.hpp"
#include "kernel/children.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "simplify/entry_points.hpp"
#include "poly/qpoly_convert.hpp"

namespace quorvane {

namespace {

// The exp and log calls of f whose argument depends on x, each node once.
std::expected<std::vector<TowerCall>, std::string> tower_calls(ExprId f, ExprId x, const ExprPool& pool) {
  std::vector<TowerCall> out;
  // Nodes are marked when pushed, so a shared subterm is visited once and its power is counted
  // once.
  absl::flat_hash_set<ExprId> seen{f};
  absl::flat_hash_map<ExprId, bool> memo;
  std::vector<ExprId> stack{f};
  mpz_class degree = 0;  // Σ|k| over the integer powers of x-dependent bases
  while (!stack.empty()) {
    const ExprId e = stack.back();
    stack.pop_back();
    const ExprData& d = pool.node(e);
    if (const auto* c = std::get_if<node::Func>(&d);
        c && c->args.size() == 1 && (pool.head(e) == Head::exp || pool.head(e) == Head::log) &&
        !is_free_of_rec(c->args[0], x, pool, memo)) {
      // The call is recorded and its argument is not entered, so calls and powers inside the
      // argument are not counted here.
      out.push_back({pool.head(e) == Head::exp, e, c->args[0]});
      if (out.size() > kMaxTowerCalls) return std::unexpected("more than " + std::to_string(kMaxTowerCalls) + " exponential and logarithmic calls");
      continue;  // the argument must lie in Q(x); that is checked on conversion
    }
    if (const auto* w = std::get_if<node::Pow>(&d)) {
      if (const auto* k = std::get_if<node::Integer>(&pool.node(w->exp)); k && !is_free_of_rec(w->base, x, pool, memo)) {
        // Absolute values are summed, so positive and negative powers do not cancel: x^40·(x +
        // 1)^-30 counts 70. The sum is an mpz_class and cannot overflow, however large the
        // exponents are.
        degree += abs(k->value.inner);
        if (degree > kMaxRischDegree) return std::unexpected("powers of total degree above " + std::to_string(kMaxRischDegree));
      }
    }
    for_each_child(d, Children::Operands, [&](ExprId c) {
      if (seen.insert(c).second) stack.push_back(c);
    });
  }
  return out;
}

bool is_constant(const RatFn& r) { return r.num.size() <= 1 && r.den.size() <= 1; }

// r as a rational number when it is one.
std::optional<mpq_class> constant_of(const RatFn& r) {
  if (!is_constant(r)) return std::nullopt;
  // An empty numerator is zero. Returning num[0] alone relies on a constant RatFn having
  // denominator 1.
  return r.num.empty() ? mpq_class(0) : r.num[0];
}

std::expected<SimpleTower, std::string> log_tower(const TowerCall& call, ExprId f, ExprId x, ExprPool& pool) {
  auto g = ratfn_from_expr(call.argument, x, pool);
  if (!g) return std::unexpected("the logarithm's argument is not a rational function of the variable");
  // tower_calls asks only whether x occurs in the argument; an argument that reduces to a constant
  // shows itself here.
  if (ratfn_derivative(*g).is_zero()) return std::unexpected("the logarithm's argument is constant");
  // The log call itself plays the part of θ, so f needs no substitution.
  auto t = texpr_from_expr(f, x, call.call, pool);
  if (!t) return std::unexpected("the integrand is not a rational function of the variable and its logarithm");
  return SimpleTower{SimpleTower::Kind::Log, call.argument, std::move(*g), std::move(*t)};
}

std::expected<SimpleTower, std::string> exp_tower(const std::vector<TowerCall>& calls, ExprId f, ExprId x,
                                                  ExprPool& pool) {
  auto s = exp_substitution(calls, x, pool);
  if (!s) return std::unexpected(std::move(s.error()));
  // The replacement has to come first: afterwards the exponentials appear as powers of the symbol
  // s->theta, which the conversion takes as its generator.
  auto t = texpr_from_expr(subs(f, s->map, pool), x, s->theta, pool);
  if (!t) return std::unexpected("the integrand is not a rational function of the variable and one exponential");
  // The stored argument is the common η, which need not be the argument of a call in f.
  return SimpleTower{SimpleTower::Kind::Exp, ratfn_to_expr(s->eta, x, pool), s->eta, std::move(*t)};
}

}  // namespace

// Expresses the exponentials in calls as integer powers of one θ = exp(η). Log calls are skipped,
// but at least one exponential must be present, because args[0] is read without a check;
// simple_tower and exp_log_tower both make sure of that.
std::expected<ExpSubstitution, std::string> exp_substitution(const std::vector<TowerCall>& calls, ExprId x,
                                                             ExprPool& pool) {
  std::vector<RatFn> args;
  std::vector<const TowerCall*> exps;
  for (const TowerCall& c : calls) {
    if (!c.exp) continue;
    auto a = ratfn_from_expr(c.argument, x, pool);
    if (!a) return std::unexpected("an exponential's argument is not a rational function of the variable");
    args.push_back(std::move(*a));
    exps.push_back(&c);
  }
  const RatFn d0 = ratfn_derivative(args[0]);
  if (d0.is_zero()) return std::unexpected("an exponential's argument is constant");
  // args[0] has a non-zero derivative at this point, so it is not zero and its inverse exists.
  auto inv0 = RatFn::inv(args[0]);
  std::vector<mpq_class> ratios;
  for (const RatFn& a : args) {
    // η_i = r_i·η_0 exactly (no constant shift): exp(c) is no element of Q(x).
    auto r = constant_of(RatFn::mul(a, *inv0));
    // exp(x) and exp(x + 1) are refused: the ratio (x + 1)/x is not constant.
    if (!r || *r == 0) return std::unexpected("exponentials whose arguments are not rational multiples of one another");
    ratios.push_back(*r);
  }
  // η = η_0/D, D the lcm of the ratios' denominators over the gcd of their numerators.
  mpz_class den = 1, num = 0;
  for (const mpq_class& r : ratios) {
    den = lcm(den, mpz_class(r.get_den()));
    num = gcd(num, mpz_class(r.get_num()));
  }
  // This constructor does not reduce the fraction, and it need not: a prime dividing den divides
  // some ratio's denominator, hence not that ratio's numerator, and so not num.
  const mpq_class scale(num, den);  // η = scale·η_0
  ExpSubstitution out{{}, pool.symbol("__risch_theta", Domain::Complex), RatFn::mul(RatFn::from_rational(scale), args[0])};
  for (size_t i = 0; i < exps.size(); ++i) {
    const mpq_class k = ratios[i] / scale;
    // Each ratio is an integer multiple of scale, so in practice the range of a long is what can
    // fail.
    if (k.get_den() != 1 || !k.get_num().fits_slong_p()) return std::unexpected("an exponential power out of range");
    out.map.emplace(exps[i]->call, pool.pow(out.theta, pool.integer_i64(k.get_num().get_si())));
  }
  return out;
}

// Splits a product into θ^k and a cofactor free of θ: x·θ^3·θ^-1 gives (2, x). There is no result
// when θ occurs in another way, such as inside a sum or under a non-integer exponent.
std::optional<std::pair<int64_t, ExprId>> split_theta_power(ExprId term, ExprId theta, ExprPool& pool) {
  std::vector<ExprId> factors, rest;
  if (const auto* m = std::get_if<node::Mul>(&pool.node(term))) factors = m->children;
  else factors = {term};
  int64_t k = 0;
  for (ExprId c : factors) {
    if (c == theta) {
      ++k;
      continue;
    }
    const auto* w = std::get_if<node::Pow>(&pool.node(c));
    const auto* n = w && w->base == theta ? std::get_if<node::Integer>(&pool.node(w->exp)) : nullptr;
    if (n) {
      // Each exponent is capped before it is added: no sum can overflow.
      if (!n->value.inner.fits_slong_p() || std::abs(n->value.inner.get_si()) > kMaxRischDegree) return std::nullopt;
      k += n->value.inner.get_si();
      if (k < -kMaxRischDegree || k > kMaxRischDegree) return std::nullopt;
      continue;
    }
    if (!is_free_of(c, theta, pool)) return std::nullopt;
    rest.push_back(c);
  }
  // A pure power of θ has cofactor 1, and a single remaining factor is returned without a product
  // around it.
  return std::pair{k, rest.empty() ? pool.integer_i32(1) : rest.size() == 1 ? rest[0] : pool.mul(std::move(rest))};
}

std::optional<RatFn> ratfn_from_expr(ExprId e, ExprId x, const ExprPool& pool) {
  auto pair = expr_to_qpoly_pair(e, x, pool);
  // An empty denominator is the zero polynomial, so it is refused before RatFn::make.
  if (!pair || pair->second.empty()) return std::nullopt;
  return RatFn::make(std::move(pair->first), std::move(pair->second));
}

ExprId ratfn_to_expr(const RatFn& r, ExprId x, ExprPool& pool) {
  // A reciprocal is its power −1 alone, without a factor 1.
  if (r.num.size() == 1 && r.num[0] == 1 && !(r.den.size() == 1 && r.den[0] == 1))
    return pool.pow(qpoly_to_expr(r.den, x, pool), pool.integer_i32(-1));
  return qfrac_to_expr(r.num, r.den, x, pool);
}

ExprId theta_power(const SimpleTower& t, int64_t k, ExprPool& pool) {
  const ExprId base = pool.func(t.kind == SimpleTower::Kind::Exp ? "exp" : "log", {t.argument});
  // The first power is the bare call, not a power node with exponent 1.
  return k == 1 ? base : pool.pow(base, pool.integer_i64(k));
}

std::expected<SimpleTower, std::string> simple_tower(ExprId f, ExprId x, ExprPool& pool) {
  if (!check_depth(pool, f)) return std::unexpected("the integrand is nested too deeply");
  auto calls = tower_calls(f, x, pool);
  if (!calls) return std::unexpected(std::move(calls.error()));
  if (calls->empty()) return std::unexpected("no exponential or logarithm of the variable");
  size_t logs = 0;
  for (const TowerCall& c : *calls) logs += c.exp ? 0 : 1;
  // Several exponentials may still share one θ, but logarithms are not merged: two of them, or one
  // beside an exponential, are refused below.
  if (logs == 0) return exp_tower(*calls, f, x, pool);
  if (logs == calls->size() && calls->size() == 1) return log_tower(calls->front(), f, x, pool);
  return std::unexpected("a tower of more than one generator");
}

std::expected<ExpLogTower, std::string> exp_log_tower(ExprId f, ExprId x, ExprPool& pool) {
  if (!check_depth(pool, f)) return std::unexpected("the integrand is nested too deeply");
  auto calls = tower_calls(f, x, pool);
  if (!calls) return std::unexpected(std::move(calls.error()));
  const TowerCall* log = nullptr;
  size_t logs = 0;
  for (const TowerCall& c : *calls) {
    if (c.exp) continue;
    log = &c;
    ++logs;
  }
  // One logarithm among at least two calls leaves at least one exponential, as exp_substitution
  // requires. log points into *calls, so that vector must stay unchanged from here on.
  if (logs != 1 || calls->size() < 2) return std::unexpected("not an exponential over one logarithm");
  auto g = ratfn_from_expr(log->argument, x, pool);
  if (!g || ratfn_derivative(*g).is_zero()) return std::unexpected("the logarithm's argument is not a non-constant rational function");
  auto s = exp_substitution(*calls, x, pool);
  if (!s) return std::unexpected(std::move(s.error()));
  // Expansion is what lets each term be split into a power of θ and a coefficient: (x + θ)^2
  // becomes x^2 + 2x·θ + θ^2, with powers 0, 1 and 2.
  const ExprId expanded = simplify_expanded(subs(f, s->map, pool), pool).value;
  std::vector<ExprId> terms;
  if (const auto* a = std::get_if<node::Add>(&pool.node(expanded))) terms = a->children;
  else terms = {expanded};
  if (terms.size() > kMaxTowerTerms) return std::unexpected("too many terms");
  std::map<int64_t, TExpr> by_power;
  for (ExprId term : terms) {
    auto split = split_theta_power(term, s->theta, pool);
    if (!split) return std::unexpected("the exponential is not a power factor of every term");
    auto c = texpr_from_expr(split->second, x, log->call, pool);
    if (!c) return std::unexpected("a coefficient is not a rational function of the variable and the logarithm");
    auto [at, fresh] = by_power.try_emplace(split->first, std::move(*c));
    // try_emplace does not move from its argument when the key already exists, so *c is still
    // intact and can be added.
    if (!fresh) at->second = TExpr::add(at->second, *c);
  }
  ExpLogTower out{ratfn_to_expr(s->eta, x, pool), log->argument, s->eta, std::move(*g), {}};
  // Coefficients that cancelled to zero are dropped. The map is ordered, so the terms come out by
  // ascending power, and the list may be empty.
  for (auto& [k, c] : by_power)
    if (!c.is_zero()) out.terms.emplace_back(k, std::move(c));
  return out;
}

// Applies the same cap on summed |k| as tower_calls, but gives exp and log calls no special
// treatment. The result is true when f has no integer power of a base containing x.
bool powers_within_risch_cap(ExprId f, ExprId x, const ExprPool& pool) {
  absl::flat_hash_set<ExprId> seen{f};
  absl::flat_hash_map<ExprId, bool> memo;
  std::vector<ExprId> stack{f};
  mpz_class degree = 0;
  while (!stack.empty()) {
    const ExprData& d = pool.node(stack.back());
    stack.pop_back();
    if (const auto* w = std::get_if<node::Pow>(&d)) {
      if (const auto* k = std::get_if<node::Integer>(&pool.node(w->exp)); k && !is_free_of_rec(w->base, x, pool, memo)) {
        degree += abs(k->value.inner);
        if (degree > kMaxRischDegree) return false;
      }
    }
    for_each_child(d, Children::Operands, [&](ExprId c) {
      if (seen.insert(c).second) stack.push_back(c);
    });
  }
  return true;
}

}  // namespace quorvane
