/*
 * Reads the structure of interned expressions so that an equation can be inverted. Calls whose
 * argument holds the unknown are gathered first; one is then swapped for a placeholder, and the
 * result is read either as coefficient·placeholder + rest or as a map from degree to rational
 * coefficient. An empty optional, or false from a collecting walk, means that the form was not
 * recognised, not that the equation has no solution. The recursive walks poll the budget, and
 * where they test kMaxWalkDepth they answer on the side that makes a route give up. Sets and memos
 * of visited nodes live for one top-level call.
 */
#include "solver/transcendental_analysis.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <mpfr.h>

#include <array>
#include <cmath>

#include "budget/budget.hpp"
#include "eval/evaluate.hpp"

namespace quorvane::solver {

namespace {

// The children a walk descends into: sum and product terms, a power's base
// then exponent, a call's arguments; none for every other node.
std::vector<ExprId> children(const ExprData& n) {
  switch (kind_of(n)) {
    case NodeKind::Add: return std::get<node::Add>(n).children;
    case NodeKind::Mul: return std::get<node::Mul>(n).children;
    case NodeKind::Pow: return {std::get<node::Pow>(n).base, std::get<node::Pow>(n).exp};
    case NodeKind::Func: return std::get<node::Func>(n).args;
    default: return {};
  }
}

// The value is rounded to the nearest double, and the zero, one and exact readings below work on
// that double, not on the full precision of the node.
std::optional<double> float_value(const ExprData& n) {
  if (const auto* f = std::get_if<node::Float>(&n)) return mpfr_get_d(f->value.inner.get(), MPFR_RNDN);
  return std::nullopt;
}

// The exact rational of a finite double.
mpq_class exact_of_double(double d) {
  mpq_class q;
  // GMP has no rational for an infinity or a NaN, so callers test std::isfinite first. The double
  // 0.5 becomes 1/2, but 0.1 becomes the binary fraction nearest to it, not 1/10.
  mpq_set_d(q.get_mpq_t(), d);
  return q;
}

bool arg_holds_var(const node::Func& f, ExprId var, const ExprPool& pool) {
  // contains_subterm looks strictly below the node it is given, so an argument that is the unknown
  // itself needs its own comparison.
  for (ExprId a : f.args)
    if (a == var || contains_subterm(a, var, pool, 0)) return true;
  return false;
}

// Used on the argument of a candidate head to refuse nesting such as sin(exp(x)). With
// exp_log_only set, only exp, log and ln count, so log(sin(x)) passes here and is left to the
// affine reading of the argument.
bool has_head_of_var(ExprId e, ExprId var, const ExprPool& pool, uint64_t depth, bool exp_log_only) {
  budget_poll();
  const ExprData& n = pool.node(e);
  if (const auto* f = std::get_if<node::Func>(&n)) {
    const bool named = exp_log_only ? (f->name == "exp" || f->name == "log" || f->name == "ln")
                                    : is_transcendental_name(f->name);
    if (named && arg_holds_var(*f, var, pool)) return true;
  }
  for (ExprId c : children(n)) {
    // Too deep to search counts as a nested head, which makes the collector refuse instead of
    // accepting an argument it has not read.
    if (depth + 1 > kMaxWalkDepth) return true;
    if (has_head_of_var(c, var, pool, depth + 1, exp_log_only)) return true;
  }
  return false;
}

// Selects which calls over the unknown become heads. Trig and ExpLog refuse every other call over
// it, while Exp refuses only the other transcendental ones and looks inside the rest.
enum class Collector { Trig, Exp, ExpLog };

// Each shared node is looked at once (`seen`): a walk of the tree would
// visit a product of sixty nested squarings 2^60 times.
bool collect(ExprId e, ExprId var, const ExprPool& pool, uint64_t depth, std::vector<HeadOccurrence>& out, Collector which,
             absl::flat_hash_set<ExprId>& seen) {
  budget_poll();
  if (depth > kMaxWalkDepth) return false;
  if (!seen.insert(e).second) return true;  // its first visit did not fail
  const ExprData& n = pool.node(e);
  const NodeKind k = kind_of(n);
  if (k == NodeKind::Add || k == NodeKind::Mul || k == NodeKind::Pow) {
    for (ExprId c : children(n))
      if (!collect(c, var, pool, depth + 1, out, which, seen)) return false;
    return true;
  }
  // Symbols and numbers are accepted, the bare unknown included: x + sin(x) passes here, and the
  // route must check for itself what is left beside the head.
  if (k != NodeKind::Func) return true;
  const auto& f = std::get<node::Func>(n);
  // A call free of the unknown, such as sin(2), is no head. Its arguments can add none either;
  // this walk can only fail on depth.
  if (!arg_holds_var(f, var, pool)) {
    for (ExprId a : f.args)
      if (!collect(a, var, pool, depth + 1, out, which, seen)) return false;
    return true;
  }
  const bool one_arg = f.args.size() == 1;
  switch (which) {
    case Collector::Trig: {
      static constexpr std::array<std::string_view, 3> kTrig{"sin", "cos", "tan"};
      // The tag is the position in kTrig: 0 for sin, 1 for cos, 2 for tan. The trigonometric route
      // indexes its own tables of names and inverses with it, so the three orders must stay the
      // same.
      for (uint8_t t = 0; t < 3; ++t)
        if (f.name == kTrig[t] && one_arg && !has_head_of_var(f.args[0], var, pool, 0, false)) {
          out.push_back({e, f.args[0], t});
          return true;
        }
      return false;
    }
    case Collector::Exp:
      if (f.name == "exp") {
        // An exp with a nested head fails the whole walk, since replacing the outer call would
        // hide an unknown that the affine reading of the argument cannot isolate.
        if (!one_arg || has_head_of_var(f.args[0], var, pool, 0, false)) return false;
        out.push_back({e, f.args[0], 0});
        return true;
      }
      // sin(x) beside exp(x) ends the search, but a call outside the transcendental list is only
      // walked through. If it holds the placeholder or the unknown, the later affine and
      // independence tests refuse it.
      if (is_transcendental_name(f.name)) return false;
      for (ExprId a : f.args)
        if (!collect(a, var, pool, depth + 1, out, which, seen)) return false;
      return true;
    case Collector::ExpLog:
      if ((f.name == "exp" || f.name == "log" || f.name == "ln") && one_arg &&
          !has_head_of_var(f.args[0], var, pool, 0, true)) {
        // Tag 1 covers both log and ln; the polynomial route reads it as "invert with exp" and tag
        // 0 as "invert with log".
        out.push_back({e, f.args[0], uint8_t(f.name == "exp" ? 0 : 1)});
        return true;
      }
      return false;
  }
  return false;
}

// P·c with the folds of the placeholder form: 0 stays 0, 1 gives P.
ExprId folded_product(ExprId p, ExprId c, ExprPool& pool) {
  if (is_zero_value(c, pool)) return pool.integer_i32(0);
  if (is_one_value(c, pool)) return p;
  return pool.mul({p, c});
}

// Writes e as coefficient·v + rest by recursion. A depth selects placeholder mode, which caps the
// walk, folds products by 0 and 1 and reads integer powers; without one, products stay raw and any
// power holding v is refused. For 3·(x + 2) + 5 in the raw mode the product gives 3·1 and 3·2, the
// 5 gives 0 and 5, and the sums are 3·1 and 3·2 + 5.
std::optional<AffineForm> affine(ExprId e, ExprId v, ExprPool& pool, std::optional<uint64_t> depth) {
  budget_poll();
  const bool placeholder = depth.has_value();
  if (placeholder && *depth > kMaxWalkDepth) return std::nullopt;
  const uint64_t next = placeholder ? *depth + 1 : 0;
  if (e == v) return AffineForm{pool.integer_i32(1), pool.integer_i32(0)};
  // A term without v is rest as a whole, whatever it contains. In placeholder mode that includes
  // terms in the unknown, so the route must still test the rest against it.
  if (!contains_subterm(e, v, pool, 0)) return AffineForm{pool.integer_i32(0), e};
  const ExprData& n = pool.node(e);
  if (const auto* s = std::get_if<node::Add>(&n)) {
    std::vector<ExprId> cs, rs;
    for (ExprId t : s->children) {
      auto f = affine(t, v, pool, placeholder ? std::optional(next) : std::nullopt);
      if (!f) return std::nullopt;
      cs.push_back(f->coefficient);
      rs.push_back(f->rest);
    }
    const ExprId c = sum_of_terms(std::move(cs), pool);
    return AffineForm{c, sum_of_terms(std::move(rs), pool)};
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    std::vector<ExprId> free;
    std::optional<ExprId> holder;
    for (ExprId f : m->children) {
      if (f == v || contains_subterm(f, v, pool, 0)) {
        // Two factors holding v make the product non-linear or need expansion, as in x·x or x·(x +
        // 1); neither is attempted.
        if (holder) return std::nullopt;
        holder = f;
      } else {
        free.push_back(f);
      }
    }
    if (!holder) return AffineForm{pool.integer_i32(0), e};
    // One free factor is itself, not a product of one: the simplifier reads
    // a one-term product as another node than its term.
    const ExprId p = free.empty() ? pool.integer_i32(1) : free.size() == 1 ? free[0] : pool.mul(std::move(free));
    auto f = affine(*holder, v, pool, placeholder ? std::optional(next) : std::nullopt);
    if (!f) return std::nullopt;
    // With x·w and placeholder w, p is x and the folds give coefficient x and rest 0 as plain
    // nodes. rational_ratio can then match that coefficient by identity against the argument x of
    // the exponential.
    if (placeholder) {
      const ExprId c = folded_product(p, f->coefficient, pool);
      return AffineForm{c, folded_product(p, f->rest, pool)};
    }
    // For 2·x the coefficient is requested as the product 2·1, so callers that need its number go
    // through eval_rational_constant.
    const ExprId c = pool.mul({p, f->coefficient});
    return AffineForm{c, pool.mul({p, f->rest})};
  }
  if (const auto* pw = std::get_if<node::Pow>(&n); pw && placeholder) {
    const auto* k = std::get_if<node::Integer>(&pool.node(pw->exp));
    // A symbolic, fractional or oversized exponent is refused. Of the others, u^0 counts as the
    // constant 1 and u^1 as its base, while u^2 is refused because its base holds the placeholder.
    if (!k || !k->value.fits_i64()) return std::nullopt;
    const int64_t x = k->value.to_i64();
    if (x < INT32_MIN || x > INT32_MAX) return std::nullopt;
    if (x == 0) return AffineForm{pool.integer_i32(0), pool.integer_i32(1)};
    if (x == 1) return affine(pw->base, v, pool, next);
    if (depends_on(pw->base, v, pool, 0)) return std::nullopt;
    return AffineForm{pool.integer_i32(0), e};
  }
  return std::nullopt;
}

bool add_to(CoefficientMap& map, uint32_t d, const mpq_class& v) {
  // A new degree starts from zero. Terms that cancel leave an entry with coefficient 0, so a
  // reader of the map must drop zero entries before taking its highest key as the degree. The
  // constant true lets callers return the call directly.
  map[d] += v;
  return true;
}

}  // namespace

// Recognises number nodes only: a sum such as 1 + (−1) that was left unfolded answers false. False
// therefore means "not shown to be zero", not "non-zero".
bool is_zero_value(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (const auto* i = std::get_if<node::Integer>(&n)) return sgn(i->value.inner) == 0;
  if (const auto* r = std::get_if<node::Rational>(&n)) return sgn(r->value.inner) == 0;
  if (auto d = float_value(n)) return *d == 0.0;
  return false;
}

bool is_one_value(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (const auto* i = std::get_if<node::Integer>(&n)) return i->value.inner == 1;
  if (const auto* r = std::get_if<node::Rational>(&n)) return r->value.inner == 1;
  if (auto d = float_value(n)) return *d == 1.0;
  return false;
}

namespace {

// `clean`: the nodes already found free of the target, each shared node
// being looked at once.
bool contains_below(ExprId e, ExprId target, const ExprPool& pool, uint64_t depth, absl::flat_hash_set<ExprId>& clean) {
  budget_poll();
  for (ExprId c : children(pool.node(e))) {
    // The depth limit answers true, as if the target had been found, so that an unread subtree is
    // never taken for one free of the unknown.
    if (c == target || depth + 1 >= kMaxWalkDepth + 1) return true;
    if (clean.contains(c)) continue;
    if (contains_below(c, target, pool, depth + 1, clean)) return true;
    // Inserted only after the whole subtree came back false; a true result leaves the recursion at
    // once and needs no record.
    clean.insert(c);
  }
  return false;
}

using Replacements = absl::flat_hash_map<ExprId, std::optional<ExprId>>;

// The two functions call each other: this one consults the memo, and replace_node does the
// rebuilding.
std::optional<ExprId> replace_below(ExprId e, ExprId target, ExprId replacement, ExprPool& pool, uint64_t depth,
                                    Replacements& done);

std::optional<ExprId> replace_node(ExprId e, ExprId target, ExprId replacement, ExprPool& pool, uint64_t depth,
                                   Replacements& done) {
  // Tested before descending, so the target is swapped whole and the unknown inside its argument
  // goes with it.
  if (e == target) return replacement;
  if (depth > kMaxWalkDepth) return std::nullopt;
  // Held by value, so the child lists stay valid while the recursion adds rebuilt nodes to the
  // pool.
  const ExprData n = pool.get(e);
  auto rebuild = [&](const std::vector<ExprId>& kids) -> std::optional<std::vector<ExprId>> {
    std::vector<ExprId> out;
    for (ExprId c : kids) {
      auto r = replace_below(c, target, replacement, pool, depth + 1, done);
      if (!r) return std::nullopt;
      out.push_back(*r);
    }
    return out;
  };
  switch (kind_of(n)) {
    case NodeKind::Add:
    case NodeKind::Mul: {
      const bool add = kind_of(n) == NodeKind::Add;
      auto kids = rebuild(add ? std::get<node::Add>(n).children : std::get<node::Mul>(n).children);
      if (!kids) return std::nullopt;
      return add ? pool.add(std::move(*kids)) : pool.mul(std::move(*kids));
    }
    case NodeKind::Pow: {
      auto kids = rebuild({std::get<node::Pow>(n).base, std::get<node::Pow>(n).exp});
      if (!kids) return std::nullopt;
      return pool.intern(node::Pow{(*kids)[0], (*kids)[1]});
    }
    case NodeKind::Func: {
      const auto& f = std::get<node::Func>(n);
      auto kids = rebuild(f.args);
      if (!kids) return std::nullopt;
      return pool.func(f.name, std::move(*kids));
    }
    default: return e;
  }
}

// Each shared node is rebuilt once.
std::optional<ExprId> replace_below(ExprId e, ExprId target, ExprId replacement, ExprPool& pool, uint64_t depth,
                                    Replacements& done) {
  budget_poll();
  if (auto it = done.find(e); it != done.end()) return it->second;
  const std::optional<ExprId> r = replace_node(e, target, replacement, pool, depth, done);
  // Failures are stored as well, so a shared node that could not be rebuilt is not tried again.
  done.emplace(e, r);
  return r;
}

}  // namespace

// Looks for target strictly below e; a caller for whom e itself may be the target compares the two
// first, or uses depends_on. The set of clean nodes is valid for this one target and must not
// outlive the call.
bool contains_subterm(ExprId e, ExprId target, const ExprPool& pool, uint64_t depth) {
  absl::flat_hash_set<ExprId> clean;
  return contains_below(e, target, pool, depth, clean);
}

bool depends_on(ExprId e, ExprId var, const ExprPool& pool, uint64_t depth) {
  // Starting beyond the depth cap counts as dependence, the cautious answer for callers that need
  // a constant.
  return depth > kMaxWalkDepth || e == var || contains_subterm(e, var, pool, depth);
}

bool independent_of_var(ExprId e, ExprId var, ExprPool& pool) {
  // When e reads as affine, its coefficient alone decides, so an unknown that occurs only with a
  // literal zero coefficient counts as absent. The plain search is left for forms that affine
  // refuses.
  if (auto f = linear_in_var(e, var, pool)) return is_zero_value(f->coefficient, pool);
  return e != var && !contains_subterm(e, var, pool, 0);
}

// These names are compared exactly. A function left out of the list is treated by the Exp
// collector as an ordinary call to look through, not as a reason to refuse.
bool is_transcendental_name(std::string_view name) {
  static constexpr std::array<std::string_view, 16> kNames{"ln",   "exp",  "log",  "sin",   "cos",   "tan",
                                                           "asin", "acos", "atan", "sinh",  "cosh",  "tanh",
                                                           "asinh", "acosh", "atanh", "lambert_w"};
  for (auto n : kNames)
    if (n == name) return true;
  return false;
}

// On false, out may already hold the heads found before the refusal, so its content is usable only
// after true. The same holds for the two collectors below.
bool collect_trig_heads(ExprId e, ExprId var, const ExprPool& pool, uint64_t depth, std::vector<HeadOccurrence>& out) {
  absl::flat_hash_set<ExprId> seen;
  return collect(e, var, pool, depth, out, Collector::Trig, seen);
}
bool collect_exp_heads(ExprId e, ExprId var, const ExprPool& pool, uint64_t depth, std::vector<HeadOccurrence>& out) {
  absl::flat_hash_set<ExprId> seen;
  return collect(e, var, pool, depth, out, Collector::Exp, seen);
}
bool collect_exp_log_heads(ExprId e, ExprId var, const ExprPool& pool, uint64_t depth,
                           std::vector<HeadOccurrence>& out) {
  absl::flat_hash_set<ExprId> seen;
  return collect(e, var, pool, depth, out, Collector::ExpLog, seen);
}

std::optional<ExprId> replace_subexpr(ExprId e, ExprId target, ExprId replacement, ExprPool& pool, uint64_t depth) {
  // The memo records results for one pair of target and replacement and one pool, so it starts
  // empty on each call.
  Replacements done;
  return replace_below(e, target, replacement, pool, depth, done);
}

// The missing depth is what selects the raw mode of affine.
std::optional<AffineForm> linear_in_var(ExprId e, ExprId var, ExprPool& pool) { return affine(e, var, pool, std::nullopt); }

std::optional<AffineForm> linear_in_placeholder(ExprId e, ExprId u, ExprPool& pool, uint64_t depth) {
  return affine(e, u, pool, depth);
}

ExprId sum_of_terms(std::vector<ExprId> terms, ExprPool& pool) {
  // Only Integer zeros are dropped; a Rational or Float zero stays as a term. The terms 3·1 and 0
  // thus give 3·1 itself and not a sum of one term.
  std::erase_if(terms, [&](ExprId t) {
    const auto* i = std::get_if<node::Integer>(&pool.node(t));
    return i && sgn(i->value.inner) == 0;
  });
  if (terms.empty()) return pool.integer_i32(0);
  if (terms.size() == 1) return terms[0];
  return pool.add(std::move(terms));
}

// Returns the exact value of a constant, or nothing when it is not rational, is not finite or
// grows past the size cap. Callers use the empty result to switch from exact comparison to
// enclosures or symbolic forms.
std::optional<mpq_class> eval_rational_constant(ExprId e, const ExprPool& pool) {
  budget_poll();
  const ExprData& n = pool.node(e);
  switch (kind_of(n)) {
    case NodeKind::Integer: return mpq_class(std::get<node::Integer>(n).value.inner);
    case NodeKind::Rational: return std::get<node::Rational>(n).value.inner;
    case NodeKind::Float: {
      const double d = *float_value(n);
      if (!std::isfinite(d)) return std::nullopt;
      return exact_of_double(d);
    }
    case NodeKind::Add:
    case NodeKind::Mul: {
      // Exact evaluation looks at each shared node once and refuses sizes
      // past its cap (sixty nested squarings of 3 are refused, not
      // multiplied out); only a sum or product holding a Float, which it
      // refuses, is added up here, under the same cap.
      auto exact = eval_exact(e, pool, ExactBindings{});
      if (exact) return *exact;
      // Any failure other than meeting a Float is final, so the loop below cannot get round the
      // size refusal. For 0.5 + 3 the exact evaluation refuses the Float, and the loop adds 1/2
      // and 3 to 7/2.
      if (!std::holds_alternative<EvalError::FloatInExactMode>(exact.error().kind)) return std::nullopt;
      const bool add = kind_of(n) == NodeKind::Add;
      mpq_class acc = add ? 0 : 1;
      for (ExprId c : add ? std::get<node::Add>(n).children : std::get<node::Mul>(n).children) {
        auto v = eval_rational_constant(c, pool);
        if (!v) return std::nullopt;
        if (add) acc += *v;
        else acc *= *v;
        if (mpz_sizeinbase(acc.get_num_mpz_t(), 2) + mpz_sizeinbase(acc.get_den_mpz_t(), 2) > kMaxExactPowerBits)
          return std::nullopt;
      }
      return acc;
    }
    default: {
      // A constant left unfolded (3^2, |−4|) is folded exactly here, so that
      // sin(x) = 3^2 is decided as sin(x) = 9 and not returned as asin(9).
      auto v = eval_exact(e, pool, ExactBindings{});
      // Powers and calls have no fallback of the kind above, so one holding a Float gives nothing.
      if (!v) return std::nullopt;
      return *v;
    }
  }
}

// Finds k with a = k·b. The factor route may return a symbolic k, since it keeps whatever factors
// are free of var; only the affine route below insists on rational coefficients.
std::optional<ExprId> rational_ratio(ExprId a, ExprId b, ExprId var, ExprPool& pool) {
  if (a == b) return pool.integer_i32(1);
  if (const auto* m = std::get_if<node::Mul>(&pool.node(a))) {
    std::vector<ExprId> vs, cs;
    for (ExprId f : m->children) (f == var || contains_subterm(f, var, pool, 0) ? vs : cs).push_back(f);
    if (vs.empty()) return std::nullopt;
    // A single factor is compared directly, because a product of one term is another node than the
    // term. Several are multiplied again and compared by identity with b.
    const bool matches = (vs.size() == 1 && vs[0] == b) || (vs.size() > 1 && pool.mul(vs) == b);
    if (matches) return cs.empty() ? pool.integer_i32(1) : pool.mul(std::move(cs));
  }
  auto fa = linear_in_var(a, var, pool);
  auto fb = linear_in_var(b, var, pool);
  if (!fa || !fb) return std::nullopt;
  auto ca = eval_rational_constant(fa->coefficient, pool);
  auto cb = eval_rational_constant(fb->coefficient, pool);
  // A zero coefficient in b leaves nothing to divide by, so no ratio is read from it.
  if (!ca || !cb || *cb == 0) return std::nullopt;
  const mpq_class k = *ca / *cb;
  auto ra = eval_rational_constant(fa->rest, pool);
  auto rb = eval_rational_constant(fb->rest, pool);
  if (ra && rb) {
    // One k must fit both parts. For 4·x + 6 and 2·x + 3, k = 4/2 = 2 and 6 = 2·3, so the ratio is
    // 2; with 4·x + 5 the rests disagree and there is none.
    if (*ra != k * *rb) return std::nullopt;
  } else {
    const bool za = is_zero_value(fa->rest, pool), zb = is_zero_value(fb->rest, pool);
    if (!(za && zb)) {
      if (zb) return std::nullopt;
      const ExprId kn = pool.from_rational(k);
      // Rests that are not both rational are compared by node identity with k·rest, so an equal
      // value written in another form gives no ratio.
      if (pool.mul({kn, fb->rest}) != fa->rest) return std::nullopt;
    }
  }
  return pool.from_rational(k);
}

std::optional<CoefficientMap> poly_map_mul(const CoefficientMap& a, const CoefficientMap& b) {
  CoefficientMap out;
  // An empty map is the zero polynomial, and so is its product with anything.
  if (a.empty() || b.empty()) return out;
  for (const auto& [da, ca] : a)
    for (const auto& [db, cb] : b) {
      const uint64_t d = uint64_t(da) + db;
      // Degrees up to 64 are kept: u^40·u^30 would reach 70 and is refused. The sum is taken in 64
      // bits, so two 32-bit degrees cannot wrap round below the cap.
      if (d >= 65) return std::nullopt;
      out[uint32_t(d)] += ca * cb;
    }
  return out;
}

// Adds q·e, expanded in powers of u, to map. False means that e is no polynomial in u with
// rational coefficients or exceeds a cap; map may then be partly filled and must be discarded.
bool accumulate_polynomial(ExprId e, ExprId u, const mpq_class& q, const ExprPool& pool, uint64_t depth,
                           CoefficientMap& map) {
  budget_poll();
  if (depth > kMaxWalkDepth) return false;
  if (e == u) return add_to(map, 1, q);
  const ExprData& n = pool.node(e);
  const NodeKind k = kind_of(n);
  if ((k == NodeKind::Add || k == NodeKind::Mul || k == NodeKind::Pow) && !contains_subterm(e, u, pool)) {
    // A constant is valued once, exactly and under the size cap, not
    // expanded as the tree its shared nodes stand for.
    auto v = eval_rational_constant(e, pool);
    // An irrational or symbolic constant, such as a product with log(2), fails here, and the
    // polynomial route then tries its linear form with general constants.
    return v && add_to(map, 0, q * *v);
  }
  switch (k) {
    case NodeKind::Integer: return add_to(map, 0, q * mpq_class(std::get<node::Integer>(n).value.inner));
    case NodeKind::Rational: return add_to(map, 0, q * std::get<node::Rational>(n).value.inner);
    case NodeKind::Float: {
      const double d = *float_value(n);
      if (!std::isfinite(d)) return false;
      return add_to(map, 0, q * exact_of_double(d));
    }
    case NodeKind::Add:
      // Terms share the map and the scale q, so like powers from different terms merge as they
      // arrive.
      for (ExprId c : std::get<node::Add>(n).children)
        if (!accumulate_polynomial(c, u, q, pool, depth + 1, map)) return false;
      return true;
    case NodeKind::Mul: {
      // Each factor is expanded alone with scale 1 and multiplied into acc; q is applied once at
      // the end, since passing it down would multiply it in once per factor.
      CoefficientMap acc{{0, mpq_class(1)}};
      for (ExprId f : std::get<node::Mul>(n).children) {
        CoefficientMap part;
        if (!accumulate_polynomial(f, u, mpq_class(1), pool, depth + 1, part)) return false;
        auto p = poly_map_mul(acc, part);
        if (!p) return false;
        acc = std::move(*p);
      }
      for (const auto& [d, c] : acc) map[d] += q * c;
      return true;
    }
    case NodeKind::Pow: {
      const auto& pw = std::get<node::Pow>(n);
      const auto* k = std::get_if<node::Integer>(&pool.node(pw.exp));
      // Negative and non-integer exponents are no polynomials, and the upper bound limits the
      // exponent before the conversion to uint64_t.
      if (!k || sgn(k->value.inner) < 0 || !k->value.fits_i64() || k->value.to_i64() > int64_t(UINT32_MAX)) return false;
      uint64_t x = uint64_t(k->value.to_i64());
      // The base is not read for exponent 0: the power counts as 1 whatever stands below it.
      if (x == 0) return add_to(map, 0, q);
      CoefficientMap base;
      if (!accumulate_polynomial(pw.base, u, mpq_class(1), pool, depth + 1, base)) return false;
      // Repeated squaring: the same products the one-by-one expansion forms,
      // with the degree cap met within 64 squarings, and a constant base's
      // size capped before its power is taken.
      const bool constant = base.size() == 1 && base.begin()->first == 0;
      // The degree cap cannot stop a base that reduces to degree 0, so its size is estimated as
      // bits times exponent. The value 3 takes 2 + 1 = 3 bits, which lets exponents up to 1398101
      // pass the limit of 2^22. The values 0, 1 and −1 do not grow and are exempt.
      if (constant) {
        const mpq_class& b = base.begin()->second;
        const size_t bits = mpz_sizeinbase(b.get_num_mpz_t(), 2) + mpz_sizeinbase(b.get_den_mpz_t(), 2);
        if (b != 0 && b != 1 && b != -1 && bits * x > (size_t(1) << 22)) return false;
      }
      CoefficientMap acc{{0, mpq_class(1)}};
      CoefficientMap sq = base;
      // For (u + 1)^2, x = 2 has a clear low bit, so sq becomes 1 + 2u + u^2; then x = 1
      // multiplies it into acc and the loop ends.
      while (true) {
        budget_poll();
        if (x & 1) {
          auto p = poly_map_mul(acc, sq);
          if (!p) return false;
          acc = std::move(*p);
        }
        x >>= 1;
        // Leaving before the next squaring matters at the cap: u^64 is complete here, while one
        // more squaring would form degree 128 and refuse it.
        if (!x) break;
        auto s = poly_map_mul(sq, sq);
        if (!s) return false;
        sq = std::move(*s);
      }
      for (const auto& [d, c] : acc) map[d] += q * c;
      return true;
    }
    // A symbol other than u, or any function call, is not expanded, so parameters in the
    // coefficients end the rational reading.
    default: return false;
  }
}

}  // namespace quorvane::solver
