/*
 * Rewrites sums and products of sin, cos, tan, sinh and cosh calls by fixed identities, matching
 * on structure alone. The helpers split a term into the calls an identity needs and the list of
 * its other factors, the coefficient; two terms of a sum combine only when arguments and
 * coefficients agree. The two sin² + cos² rules share one pairing pass that handles many terms at
 * once, while the other sum rules search term pairs and replace the first match. A rule returns
 * nothing when its pattern is absent.
 */
#include "simplify/trig_rules.hpp"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <utility>

#include "simplify/node_tests.hpp"

namespace quorvane {

namespace {

using Ids = std::vector<ExprId>;

// A term that is no product counts as a list of one factor, so sin(x)² and 3·sin(x)² go through
// the same splitting code.
Ids term_factors(const ExprPool& pool, ExprId t) {
  if (const auto* m = std::get_if<node::Mul>(&pool.node(t))) return m->children;
  return {t};
}

// Only a power with the Integer exponent 2 counts; a product sin(x)·sin(x) is two factors here and
// is not seen as a square.
std::optional<ExprId> square_of_call(const ExprPool& pool, std::string_view name, ExprId id) {
  const auto* p = std::get_if<node::Pow>(&pool.node(id));
  if (!p || !is_integer_value(pool, p->exp, 2)) return std::nullopt;
  return unary_call_arg(pool, p->base, name);
}

// One term read as name(arg)² times the factors in rest, which keep their order. An empty rest
// stands for the coefficient 1.
struct SquareSplit {
  ExprId arg;
  Ids rest;
};

// Exactly one square of the named call may occur: a·sin²x gives (x, [a]), while sin²x·sin²y gives
// nothing, as either square could be the one meant. split_square_of_arg handles that case by being
// told the argument.
std::optional<SquareSplit> split_square_factor(const ExprPool& pool, std::string_view name, ExprId term) {
  std::optional<ExprId> found;
  Ids rest;
  for (ExprId f : term_factors(pool, term)) {
    if (auto x = square_of_call(pool, name, f)) {
      if (found) return std::nullopt;
      found = x;
    } else {
      rest.push_back(f);
    }
  }
  if (!found) return std::nullopt;
  return SquareSplit{*found, std::move(rest)};
}

// Squares of other arguments stay in the coefficient: for sin²x·sin²y and the argument x the
// result is [sin²y]. A second square of the same argument makes it decline. An empty list is a
// match with coefficient 1, unlike none.
std::optional<Ids> split_square_of_arg(const ExprPool& pool, std::string_view name, ExprId x, ExprId term) {
  bool found = false;
  Ids rest;
  for (ExprId f : term_factors(pool, term)) {
    auto a = square_of_call(pool, name, f);
    if (a && *a == x) {
      if (found) return std::nullopt;
      found = true;
    } else {
      rest.push_back(f);
    }
  }
  if (!found) return std::nullopt;
  return rest;
}

// A term read as a call on u times a call on v times rest; u belongs to the first name asked for,
// v to the second.
struct CallPair {
  ExprId u, v;
  Ids rest;
};

// Each name must occur exactly once, or exactly twice when both names are the same: 3·cos x·cos y
// asked for cos and cos gives u = x, v = y, rest = [3]. A third cosine makes it decline.
std::optional<CallPair> split_call_pair(const ExprPool& pool, std::string_view n1, std::string_view n2, ExprId term) {
  Ids rest;
  std::vector<ExprId> first, second;
  for (ExprId f : term_factors(pool, term)) {
    auto a1 = unary_call_arg(pool, f, n1);
    // With equal names the second lookup is switched off, so both calls land in first, in factor
    // order.
    auto a2 = n1 == n2 ? std::nullopt : unary_call_arg(pool, f, n2);
    if (a1)
      first.push_back(*a1);
    else if (a2)
      second.push_back(*a2);
    else
      rest.push_back(f);
  }
  if (n1 == n2) {
    if (first.size() != 2) return std::nullopt;
    return CallPair{first[0], first[1], std::move(rest)};
  }
  if (first.size() != 1 || second.size() != 1) return std::nullopt;
  return CallPair{first[0], second[0], std::move(rest)};
}

// Equal as multisets; coefficient lists holding a non-commutative factor must
// agree in order as well, since reordering them changes their value.
bool same_factor_multiset(const ExprPool& pool, Ids a, Ids b) {
  if (a.size() != b.size()) return false;
  for (ExprId f : a)
    if (!pool.entry(f).commutative) return a == b;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return a == b;
}

// The factors as a key equal for equal multisets (same_factor_multiset):
// sorted unless a non-commutative factor fixes their order.
Ids factor_key(const ExprPool& pool, Ids c) {
  if (std::all_of(c.begin(), c.end(), [&](ExprId f) { return pool.entry(f).commutative; })) std::sort(c.begin(), c.end());
  return c;
}

// The distinct arguments x of the name(x)² factors of a term, first seen first.
Ids squared_call_args(const ExprPool& pool, std::string_view name, ExprId term) {
  Ids args;
  for (ExprId f : term_factors(pool, term))
    if (auto x = square_of_call(pool, name, f); x && std::find(args.begin(), args.end(), *x) == args.end())
      args.push_back(*x);
  return args;
}

// The angle and hyperbolic rules use this to pick the positive term of a difference as their
// starting point. Only a separate Integer −1 factor counts, so −3 does not.
bool has_minus_one(const ExprPool& pool, const Ids& c) {
  return std::any_of(c.begin(), c.end(), [&](ExprId f) { return is_integer_value(pool, f, -1); });
}

// The list without its first −1 factor, or nothing when it has none.
std::optional<Ids> without_minus_one(const ExprPool& pool, Ids d) {
  auto it = std::find_if(d.begin(), d.end(), [&](ExprId f) { return is_integer_value(pool, f, -1); });
  if (it == d.end()) return std::nullopt;
  d.erase(it);
  return d;
}

// An empty factor list is the empty product 1, which is how a bare sin²x + cos²x becomes 1.
ExprId coefficient_term(ExprPool& pool, const Ids& c) {
  if (c.empty()) return pool.integer_i64(1);
  if (c.size() == 1) return c[0];
  return pool.mul(c);
}

// Adds up the numeric terms and puts their sum last, the other terms keeping their order. A sum of
// 0 is dropped unless nothing else is left: [x, −1, 1] becomes [x], and [−1, 1] becomes [0]. A
// list without numbers comes back as it was.
Ids fold_numeric_terms(ExprPool& pool, const Ids& terms) {
  mpq_class sum(0);
  bool any = false;
  Ids out;
  for (ExprId t : terms) {
    if (auto v = exact_value(pool, t)) {
      sum += *v;
      any = true;
    } else {
      out.push_back(t);
    }
  }
  if (!any) return terms;
  if (sum != 0 || out.empty()) out.push_back(pool.from_rational(sum));
  return out;
}

// Keeps a sum node from being built for fewer than two terms: none is 0, and one stands for
// itself.
ExprId close_sum(ExprPool& pool, Ids terms) {
  if (terms.empty()) return pool.integer_i64(0);
  if (terms.size() == 1) return terms[0];
  return pool.add(std::move(terms));
}

Ids without_two(const Ids& terms, size_t i, size_t j) {
  Ids out;
  for (size_t k = 0; k < terms.size(); ++k)
    if (k != i && k != j) out.push_back(terms[k]);
  return out;
}

// The new term goes last and the others keep their order. When the sum had only the two matched
// terms, the result is the new term itself rather than a sum of one.
ExprId replace_two_terms(ExprPool& pool, const Ids& terms, size_t i, size_t j, ExprId fresh) {
  Ids out = without_two(terms, i, j);
  out.push_back(fresh);
  if (out.size() == 1) return fresh;
  return pool.add(std::move(out));
}

// The new factor goes after the coefficient; an empty coefficient leaves it alone instead of
// making a product of one.
ExprId mul_with(ExprPool& pool, Ids factors, ExprId f) {
  if (factors.empty()) return f;
  factors.push_back(f);
  return pool.mul(std::move(factors));
}

// Builds u − v as u + (−1)·v, with the same separate −1 factor that strip_minus_one and
// has_minus_one look for.
ExprId difference(ExprPool& pool, ExprId u, ExprId v) {
  ExprId m1 = pool.integer_i64(-1);
  ExprId neg = pool.mul({m1, v});
  return pool.add({u, neg});
}

// Turns −1·x·y into x·y for the parity rules. The argument must be a product with an Integer −1
// factor, so −2·x and a plain number give nothing.
std::optional<ExprId> strip_minus_one(ExprPool& pool, ExprId id) {
  const auto* m = std::get_if<node::Mul>(&pool.node(id));
  if (!m) return std::nullopt;
  auto rest = without_minus_one(pool, m->children);
  if (!rest) return std::nullopt;
  return coefficient_term(pool, *rest);
}

// Points at the operand list inside the pool's node, without a copy; null when the node is no sum.
const Ids* sum_terms(const ExprPool& pool, ExprId id) {
  if (const auto* a = std::get_if<node::Add>(&pool.node(id))) return &a->children;
  return nullptr;
}

// Replaces two matched terms by a coefficient, folds the numbers and closes the sum.
ExprId pythagorean_result(ExprPool& pool, const Ids& terms, size_t i, size_t j, const Ids& c) {
  Ids list = without_two(terms, i, j);
  list.push_back(coefficient_term(pool, c));
  return close_sum(pool, fold_numeric_terms(pool, list));
}

ExprId func1(ExprPool& pool, std::string_view name, ExprId a) { return pool.func(name, {a}); }

// A term c·name(x)² read as its argument x, its other factors c, and the key
// under which equal c match.
struct SquareTerm {
  // The key serves only for lookup and may be sorted; rest keeps the factors as they stood and is
  // what the result is built from.
  ExprId x;
  Ids key;
  Ids rest;
};

// Every c·sin²x term paired with a c·cos²x term of the same x and key, and
// each pair replaced by c, in one rewrite: the cosine terms are found by key,
// so the cost follows the terms once, where trying every pair, one pair per
// rewrite, costs the cube of the terms on an expanded sum of thousands.
// With first_only, the pairing ends at the first sine term left without a
// partner, as the rule that reads one square per term declines there.
template <class Split>
RuleResult pair_sin_and_cos_squares(std::string_view rule, ExprId id, ExprPool& pool, Split split, bool first_only) {
  const Ids* terms = sum_terms(pool, id);
  if (!terms || terms->size() < 2) return std::nullopt;
  const Ids& t = *terms;
  // Maps an argument and coefficient key to the indices of the cosine terms that fit. One term may
  // be listed under several keys, since cos²x·cos²y can pair through x or through y.
  absl::flat_hash_map<std::pair<ExprId, Ids>, std::vector<size_t>> cosines;
  for (size_t j = 0; j < t.size(); ++j)
    for (SquareTerm& c : split("cos", t[j])) cosines[{c.x, std::move(c.key)}].push_back(j);
  if (cosines.empty()) return std::nullopt;
  std::vector<bool> paired(t.size(), false);
  Ids coefficients;
  for (size_t i = 0; i < t.size(); ++i) {
    // A term can hold both kinds of square, so an earlier sine may already have used it as its
    // cosine. In sin²x·sin²y + cos²x·sin²y + cos²x·cos²y the first two terms pair through x and
    // leave sin²y; the second must not then be used again through y.
    if (paired[i]) continue;
    std::vector<SquareTerm> sines = split("sin", t[i]);
    for (SquareTerm& s : sines) {
      auto it = cosines.find(std::pair{s.x, std::move(s.key)});
      if (it == cosines.end()) continue;
      // Takes the first partner still free, so each cosine term is spent once: sin²x + sin²x +
      // cos²x makes one pair and leaves sin²x + 1.
      auto j = std::find_if(it->second.begin(), it->second.end(), [&](size_t k) { return k != i && !paired[k]; });
      if (j == it->second.end()) continue;
      paired[i] = paired[*j] = true;
      // The key was moved into the lookup, so the coefficient comes from rest, still in its
      // original order.
      coefficients.push_back(coefficient_term(pool, s.rest));
      break;
    }
    // Pairs found before this point are kept and still rewritten.
    if (first_only && !sines.empty() && !paired[i]) break;
  }
  if (coefficients.empty()) return std::nullopt;
  // Unpaired terms come first, then one coefficient per pair, and then the numbers are folded:
  // sin²x + cos²x − 1 gives [−1, 1], which folds to 0.
  Ids list;
  for (size_t k = 0; k < t.size(); ++k)
    if (!paired[k]) list.push_back(t[k]);
  list.insert(list.end(), coefficients.begin(), coefficients.end());
  const ExprId r = close_sum(pool, fold_numeric_terms(pool, list));
  if (r == id) return std::nullopt;
  return single_step(rule, id, r);
}

}  // namespace

// Sine is odd, so the sign moves out in front: sin(−1·x) becomes −1·sin(x).
RuleResult apply_sin_neg(ExprId id, ExprPool& pool) {
  auto x = unary_call_arg(pool, id, "sin");
  if (!x) return std::nullopt;
  auto y = strip_minus_one(pool, *x);
  if (!y) return std::nullopt;
  ExprId m1 = pool.integer_i64(-1);
  ExprId s = func1(pool, "sin", *y);
  return single_step("sin_neg", id, pool.mul({m1, s}));
}

// Cosine is even, so the −1 factor is simply dropped.
RuleResult apply_cos_neg(ExprId id, ExprPool& pool) {
  auto x = unary_call_arg(pool, id, "cos");
  if (!x) return std::nullopt;
  auto y = strip_minus_one(pool, *x);
  if (!y) return std::nullopt;
  return single_step("cos_neg", id, func1(pool, "cos", *y));
}

// Writes tan x as sin x·cos(x)^(−1). No side condition is needed, since both sides are undefined
// at the same points, where cos x = 0.
RuleResult apply_tan_expand(ExprId id, ExprPool& pool) {
  auto x = unary_call_arg(pool, id, "tan");
  if (!x) return std::nullopt;
  ExprId s = func1(pool, "sin", *x);
  ExprId c = func1(pool, "cos", *x);
  ExprId m1 = pool.integer_i64(-1);
  ExprId inv = pool.pow(c, m1);
  return single_step("tan_expand", id, pool.mul({s, inv}));
}

// The coefficient is its own key, unsorted, so here the factors must agree in order too. Terms
// with two sine squares or two cosine squares are left to apply_pythagorean_multi_angle.
RuleResult apply_sin_sq_plus_cos_sq(ExprId id, ExprPool& pool) {
  auto split = [&](std::string_view name, ExprId term) {
    std::vector<SquareTerm> out;
    if (auto s = split_square_factor(pool, name, term)) out.push_back(SquareTerm{s->arg, s->rest, s->rest});
    return out;
  };
  return pair_sin_and_cos_squares("sin_sq_plus_cos_sq", id, pool, split, true);
}

// Offers every squared argument of a term as a possible match, with the remaining squares as part
// of the coefficient: sin²x·sin²y is tried as x with [sin²y] and as y with [sin²x]. Sorted keys
// let commuting factors match in either order.
RuleResult apply_pythagorean_multi_angle(ExprId id, ExprPool& pool) {
  auto split = [&](std::string_view name, ExprId term) {
    std::vector<SquareTerm> out;
    for (ExprId x : squared_call_args(pool, name, term))
      if (auto rest = split_square_of_arg(pool, name, x, term)) out.push_back(SquareTerm{x, factor_key(pool, *rest), *rest});
    return out;
  };
  return pair_sin_and_cos_squares("pythagorean_multi_angle", id, pool, split, false);
}

// Uses c·cosh²x − c·sinh²x = c. The cosh term must carry no −1 and the sinh term must carry one;
// with it removed, the coefficients have to match. For 3·cosh²x + (−1)·3·sinh²x both lists are [3]
// and the result is 3.
RuleResult apply_cosh_sq_minus_sinh_sq(ExprId id, ExprPool& pool) {
  const Ids* terms = sum_terms(pool, id);
  if (!terms) return std::nullopt;
  const Ids& t = *terms;
  for (size_t i = 0; i < t.size(); ++i) {
    auto c = split_square_factor(pool, "cosh", t[i]);
    if (!c || has_minus_one(pool, c->rest)) continue;
    for (size_t j = 0; j < t.size(); ++j) {
      if (j == i) continue;
      auto s = split_square_factor(pool, "sinh", t[j]);
      if (!s || s->arg != c->arg || s->rest.empty()) continue;
      auto d = without_minus_one(pool, s->rest);
      if (d && same_factor_multiset(pool, c->rest, *d))
        return single_step("cosh_sq_minus_sinh_sq", id, pythagorean_result(pool, t, i, j, c->rest));
    }
  }
  return std::nullopt;
}

// Turns 2·sin x·cos x·r into r·sin(2x). The factor 2 must stand as its own Integer, and only the
// first sine is tried, so the cosine has to share that sine's argument.
RuleResult apply_sin_double_angle(ExprId id, ExprPool& pool) {
  const auto* m = std::get_if<node::Mul>(&pool.node(id));
  if (!m) return std::nullopt;
  const Ids f = m->children;
  // Returns f.size() for no match; the same value passed as skip excludes no factor.
  auto find = [&](auto pred, size_t skip) -> size_t {
    for (size_t k = 0; k < f.size(); ++k)
      if (k != skip && pred(f[k])) return k;
    return f.size();
  };
  size_t i = find([&](ExprId e) { return is_integer_value(pool, e, 2); }, f.size());
  if (i == f.size()) return std::nullopt;
  size_t j = find([&](ExprId e) { return unary_call_arg(pool, e, "sin").has_value(); }, f.size());
  if (j == f.size()) return std::nullopt;
  ExprId x = *unary_call_arg(pool, f[j], "sin");
  size_t k = find([&](ExprId e) { auto a = unary_call_arg(pool, e, "cos"); return a && *a == x; }, j);
  if (k == f.size()) return std::nullopt;
  Ids rest;
  for (size_t q = 0; q < f.size(); ++q)
    if (q != i && q != j && q != k) rest.push_back(f[q]);
  ExprId two = pool.integer_i64(2);
  ExprId arg = pool.mul({two, x});
  ExprId s = func1(pool, "sin", arg);
  return single_step("sin_double_angle", id, mul_with(pool, std::move(rest), s));
}

// Uses cos²x − sin²x = cos(2x) for bare squares only: the cosine term has no other factor and the
// sine term has exactly one, −1.
RuleResult apply_cos_double_angle(ExprId id, ExprPool& pool) {
  const Ids* terms = sum_terms(pool, id);
  if (!terms) return std::nullopt;
  const Ids& t = *terms;
  for (size_t i = 0; i < t.size(); ++i) {
    auto c = split_square_factor(pool, "cos", t[i]);
    if (!c || !c->rest.empty()) continue;
    for (size_t j = 0; j < t.size(); ++j) {
      if (j == i) continue;
      auto s = split_square_factor(pool, "sin", t[j]);
      if (s && s->arg == c->arg && s->rest.size() == 1 && is_integer_value(pool, s->rest[0], -1)) {
        ExprId two = pool.integer_i64(2);
        ExprId arg = pool.mul({two, c->arg});
        ExprId fresh = func1(pool, "cos", arg);
        return single_step("cos_double_angle", id, replace_two_terms(pool, t, i, j, fresh));
      }
    }
    // Reached once the first bare cos² term has found no partner; later cosine terms are not
    // tried.
    return std::nullopt;
  }
  return std::nullopt;
}

// Uses c·sin u·cos v − c·cos u·sin v = c·sin(u − v). Starting from the term without −1 fixes the
// direction of the difference: −sin x·cos y + cos x·sin y is read from its second term, with u = y
// and v = x, and gives sin(y − x).
RuleResult apply_sin_angle_sub(ExprId id, ExprPool& pool) {
  const Ids* terms = sum_terms(pool, id);
  if (!terms) return std::nullopt;
  const Ids& t = *terms;
  for (size_t i = 0; i < t.size(); ++i) {
    auto a = split_call_pair(pool, "sin", "cos", t[i]);
    if (!a || has_minus_one(pool, a->rest)) continue;
    for (size_t j = 0; j < t.size(); ++j) {
      if (j == i) continue;
      // The names are asked for in swapped order, so u is now the cosine's argument and v the
      // sine's, and the two pairs compare field by field.
      auto b = split_call_pair(pool, "cos", "sin", t[j]);
      if (!b || b->u != a->u || b->v != a->v) continue;
      auto d = without_minus_one(pool, b->rest);
      if (!d || !same_factor_multiset(pool, a->rest, *d)) continue;
      ExprId diff = difference(pool, a->u, a->v);
      ExprId s = func1(pool, "sin", diff);
      ExprId fresh = mul_with(pool, a->rest, s);
      return single_step("sin_angle_sub", id, replace_two_terms(pool, t, i, j, fresh));
    }
  }
  return std::nullopt;
}

// Uses c·cos u·cos v + c·sin u·sin v = c·cos(u − v). Both terms have the same sign, so the
// coefficients are compared whole, with no −1 taken out.
RuleResult apply_cos_angle_sub(ExprId id, ExprPool& pool) {
  const Ids* terms = sum_terms(pool, id);
  if (!terms) return std::nullopt;
  const Ids& t = *terms;
  for (size_t i = 0; i < t.size(); ++i) {
    auto a = split_call_pair(pool, "cos", "cos", t[i]);
    if (!a || has_minus_one(pool, a->rest)) continue;
    for (size_t j = 0; j < t.size(); ++j) {
      if (j == i) continue;
      auto b = split_call_pair(pool, "sin", "sin", t[j]);
      if (!b) continue;
      // The sines may name the arguments in either order, as their product is the same; cosine
      // being even, u − v and v − u would also give the same value.
      bool same_args = (b->u == a->u && b->v == a->v) || (b->u == a->v && b->v == a->u);
      if (!same_args || !same_factor_multiset(pool, a->rest, b->rest)) continue;
      ExprId diff = difference(pool, a->u, a->v);
      ExprId c = func1(pool, "cos", diff);
      ExprId fresh = mul_with(pool, a->rest, c);
      return single_step("cos_angle_sub", id, replace_two_terms(pool, t, i, j, fresh));
    }
  }
  return std::nullopt;
}

}  // namespace quorvane
