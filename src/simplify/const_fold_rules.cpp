#include "simplify/const_fold_rules.hpp"

#include <algorithm>

#include <absl/container/inlined_vector.h>

#include "errors/size_limit_error.hpp"
#include "simplify/exact_root.hpp"
#include "simplify/exact_sum.hpp"
#include "simplify/node_tests.hpp"
#include "simplify/two_argument_values.hpp"
#include "simplify/term.hpp"

namespace quorvane {

namespace {

constexpr unsigned long kMaxFoldExponent = 4294967295UL;

// The operands a fold keeps, the folded number first: a dozen fit on the
// stack, and the pool copies them into the node it stores.
using OperandBuffer = absl::InlinedVector<ExprId, 16>;

// `number` before `rest`, as one list.
ExprId with_number(ExprPool& pool, NodeKind kind, ExprId number, std::span<const ExprId> rest) {
  OperandBuffer list;
  list.reserve(rest.size() + 1);
  list.push_back(number);
  list.insert(list.end(), rest.begin(), rest.end());
  return kind == NodeKind::Add ? pool.add_of(list) : pool.mul_of(list);
}

RuleResult fold_result(ExprId id, ExprId r) {
  if (r == id) return std::nullopt;
  return single_step("const_fold", id, r);
}

// An Integer exponent of a power of I, reduced mod 4.
std::optional<int> power_of_i_exponent(const ExprPool& pool, ExprId id) {
  const ExprData& n = pool.node(id);
  if (std::holds_alternative<node::Symbol>(n))
    return is_imaginary_unit(pool, id) ? std::optional<int>(1) : std::nullopt;
  const auto* p = std::get_if<node::Pow>(&n);
  if (!p || pool.kind(p->base) != NodeKind::Symbol || !is_imaginary_unit(pool, p->base)) return std::nullopt;
  const mpz_class* e = integer_of(pool, p->exp);
  if (!e) return std::nullopt;
  mpz_class r;
  mpz_fdiv_r_ui(r.get_mpz_t(), e->get_mpz_t(), 4);
  return int(r.get_si());
}

// Bits of the larger of numerator and denominator.
uint64_t number_bits(const mpq_class& v) {
  return std::max(mpz_sizeinbase(v.get_num_mpz_t(), 2), mpz_sizeinbase(v.get_den_mpz_t(), 2));
}

RuleResult fold_add(ExprId id, ExprPool& pool, const node::Add& a) {
  int numbers = 0;
  for (ExprId t : a.children) numbers += is_number(pool, t);
  if (numbers < 2) return std::nullopt;
  // Fractions whose sum would pass the folding cap are not added, as a
  // product past it is not multiplied: the denominators multiply, so m + 1/m
  // at m = 2, folded sixty times, would double its size sixty times.
  uint64_t bits = 0, widest = 0;
  for (ExprId t : a.children)
    if (const auto* q = std::get_if<node::Rational>(&pool.node(t))) {
      bits += mpz_sizeinbase(q->value.inner.get_den_mpz_t(), 2);
      widest = std::max<uint64_t>(widest, number_bits(q->value.inner));
    }
  if (bits + widest > kMaxFoldedPowerBits) throw errors::SizeLimitError("a sum of fractions past the folding cap");
  ExactSum total(0);
  OperandBuffer rest;
  for (ExprId t : a.children) {
    const ExprData& n = pool.node(t);
    if (const auto* i = std::get_if<node::Integer>(&n))
      total += ExactSum(i->value.inner);
    else if (const auto* q = std::get_if<node::Rational>(&n))
      total += ExactSum(q->value.inner);
    else
      rest.push_back(t);
  }
  // The sum stays in a word while it fits, as most folded sums do.
  if (rest.empty()) return fold_result(id, number_node(total, pool));
  if (!total.is_zero()) return fold_result(id, with_number(pool, NodeKind::Add, number_node(total, pool), rest));
  if (rest.size() == 1) return fold_result(id, rest[0]);
  return fold_result(id, pool.add_of(rest));
}

uint64_t number_node_bits(const ExprData& n) {
  if (const auto* i = std::get_if<node::Integer>(&n)) return mpz_sizeinbase(i->value.inner.get_mpz_t(), 2);
  if (const auto* q = std::get_if<node::Rational>(&n)) return number_bits(q->value.inner);
  return 0;
}

// Each run of k > 1 equal numbers in a sorted product as one power n^k.
RuleResult fold_numbers_as_powers(ExprId id, ExprPool& pool, const std::vector<ExprId>& factors) {
  OperandBuffer out;
  for (size_t i = 0; i < factors.size();) {
    size_t j = i + 1;
    while (j < factors.size() && factors[j] == factors[i]) ++j;
    if (j - i > 1 && number_node_bits(pool.node(factors[i])) > 0) {
      const ExprId k = pool.integer_i64(int64_t(j - i));
      out.push_back(pool.pow(factors[i], k));
    } else {
      out.insert(out.end(), factors.begin() + i, factors.begin() + j);
    }
    i = j;
  }
  if (out.size() == factors.size()) return std::nullopt;
  return fold_result(id, out.size() == 1 ? out[0] : pool.mul_of(out));
}

RuleResult fold_mul(ExprId id, ExprPool& pool, const node::Mul& m) {
  // Most products hold at most one number and at most one power of I: one
  // look at each factor tells, and the count stops as soon as there is work.
  int numbers = 0, powers_of_i = 0;
  for (ExprId f : m.children) {
    const ExprData& n = pool.node(f);
    switch (kind_of(n)) {
      case NodeKind::Integer:
      case NodeKind::Rational: ++numbers; break;
      case NodeKind::Symbol:
        // Only a complex symbol can be I: the others, nearly all, need no further look.
        powers_of_i += std::get<node::Symbol>(n).domain == Domain::Complex && is_imaginary_unit(pool, f);
        break;
      case NodeKind::Pow: {
        const auto& p = std::get<node::Pow>(n);
        powers_of_i += pool.kind(p.exp) == NodeKind::Integer && is_imaginary_unit(pool, p.base);
        break;
      }
      default: break;
    }
    if (numbers >= 2 || powers_of_i >= 2) break;
  }
  if (numbers < 2 && powers_of_i < 2) return std::nullopt;
  // Numbers whose product would pass the folding cap are not multiplied: 3
  // squared sixty times is a graph of 61 nodes whose value would not fit in
  // memory. A run of equal numbers becomes their power, which stays a power
  // past the cap as 3^(2^60) does. A product of unequal ones is refused with
  // the size error: left standing, every rule that reads a term's coefficient
  // would multiply it out.
  if (numbers >= 2) {
    uint64_t bits = 0;
    for (ExprId f : m.children) bits += number_node_bits(pool.node(f));
    if (bits > kMaxFoldedPowerBits) {
      if (auto r = fold_numbers_as_powers(id, pool, m.children)) return r;
      throw errors::SizeLimitError("a product of numbers past the folding cap");
    }
  }
  ExactSum product(1);
  int64_t k = 0;
  OperandBuffer rest;
  for (size_t at = 0; at < m.children.size(); ++at) {
    const ExprId f = m.children[at];
    const ExprData& n = pool.node(f);
    // A run of equal numbers (the factors of a flattened squaring) is raised
    // at once: multiplied in one by one it costs the square of its size.
    size_t run = 1;
    while (at + run < m.children.size() && m.children[at + run] == f) ++run;
    if (run > 1 && number_node_bits(n) > 0) {
      const auto v = exact_value(pool, f);
      mpq_class power;
      mpz_pow_ui(power.get_num_mpz_t(), v->get_num_mpz_t(), run);
      mpz_pow_ui(power.get_den_mpz_t(), v->get_den_mpz_t(), run);
      product *= ExactSum(power);
      at += run - 1;
    } else if (const auto* i = std::get_if<node::Integer>(&n))
      product *= ExactSum(i->value.inner);
    else if (const auto* q = std::get_if<node::Rational>(&n))
      product *= ExactSum(q->value.inner);
    else if (auto e = power_of_i_exponent(pool, f))
      k += *e;
    else
      rest.push_back(f);
  }
  // The product stays in a word while it fits, as most folded products do.
  switch (((k % 4) + 4) % 4) {
    case 1: rest.push_back(pool.imaginary_unit()); break;
    case 2: product *= ExactSum(-1); break;
    case 3:
      product *= ExactSum(-1);
      rest.push_back(pool.imaginary_unit());
      break;
    default: break;
  }
  if (product.is_zero()) {
    std::vector<SideCondition> conditions;
    for (ExprId f : rest) {
      if (is_negative_power_of_zero(pool, f) || mentions_infinity(pool, f)) return std::nullopt;
      add_divisor_conditions(pool, f, conditions);
    }
    ExprId zero = pool.integer_i64(0);
    if (zero == id) return std::nullopt;
    return single_step("const_fold", id, zero, std::move(conditions));
  }
  if (rest.empty()) return fold_result(id, number_node(product, pool));
  if (!product.equals(1)) return fold_result(id, with_number(pool, NodeKind::Mul, number_node(product, pool), rest));
  if (rest.size() == 1) return fold_result(id, rest[0]);
  return fold_result(id, pool.mul_of(rest));
}

// Whether |v|^n stays within the folding cap.
bool power_fits(const mpq_class& v, const mpz_class& n) {
  if (n > kMaxFoldExponent || n < -mpz_class(kMaxFoldExponent)) return false;
  return (number_bits(v) - 1) * mpz_class(abs(n)).get_ui() <= kMaxFoldedPowerBits;
}

// b^e for a number b and an integer e, or nothing when it is undefined or too large.
std::optional<mpq_class> rational_power(const mpq_class& b, const mpz_class& e) {
  if (b == -1) return mpq_class(mpz_even_p(e.get_mpz_t()) ? 1 : -1);
  if (b == 1) return mpq_class(1);
  if (sgn(e) < 0 && b == 0) return std::nullopt;
  if (!power_fits(b, e)) return std::nullopt;
  const unsigned long n = mpz_class(abs(e)).get_ui();
  mpz_class num, den;
  mpz_pow_ui(num.get_mpz_t(), b.get_num_mpz_t(), n);
  mpz_pow_ui(den.get_mpz_t(), b.get_den_mpz_t(), n);
  if (sgn(e) < 0) std::swap(num, den);
  mpq_class r(num, den);
  r.canonicalize();
  return r;
}

// b^n for an Integer b and 0 <= n <= 64 when it fits in a word, the usual
// small power of a small number; nothing otherwise (rational_power decides).
std::optional<int64_t> word_power(const mpz_class& b, const mpz_class& n) {
  if (!b.fits_slong_p() || !n.fits_ulong_p() || n.get_ui() > 64) return std::nullopt;
  const int64_t base = b.get_si();
  int64_t r = 1;
  for (unsigned long k = n.get_ui(); k > 0; --k)
    if (__builtin_mul_overflow(r, base, &r)) return std::nullopt;
  return r;
}

// r^(m/k) for a number r and a non-integer exponent: r^t·a^j·s^(j/k) with
// m/k = t + j/k (t rounded towards 0) and r = a^k·s; nothing when neither
// part comes out.
std::optional<ExprId> rational_root_power(ExprPool& pool, const mpq_class& r, const mpq_class& q) {
  if (sgn(r) == 0) return sgn(q) > 0 ? std::optional(pool.integer_i64(0)) : std::nullopt;
  mpz_class t;
  mpz_tdiv_q(t.get_mpz_t(), q.get_num_mpz_t(), q.get_den_mpz_t());
  const mpq_class frac = q - t;
  if (!q.get_den().fits_ulong_p()) return std::nullopt;
  const unsigned long k = q.get_den().get_ui();
  auto split = split_root(r, k);
  if (sgn(t) == 0 && !split) return std::nullopt;
  const mpz_class j = frac.get_num();
  auto whole = rational_power(r, t);
  auto outer = split ? rational_power(split->outside, j) : std::optional(mpq_class(1));
  if (!whole || !outer) return std::nullopt;
  const mpq_class c = *whole * *outer;
  const mpq_class s = split ? split->inside : r;
  if (s == 1) return pool.from_rational(c);
  ExprId base = pool.from_rational(s);
  ExprId exp = pool.from_rational(frac);
  ExprId root = pool.pow(base, exp);
  if (c == 1) return root;
  ExprId cn = pool.from_rational(c);
  return pool.mul({cn, root});
}

RuleResult fold_pow(ExprId id, ExprPool& pool, const node::Pow& p) {
  const ExprId b = p.base, e = p.exp;
  const mpz_class* ez = integer_of(pool, e);
  // 1. Powers of I.
  if (ez && is_imaginary_unit(pool, b)) {
    mpz_class r;
    mpz_fdiv_r_ui(r.get_mpz_t(), ez->get_mpz_t(), 4);
    ExprId out;
    switch (r.get_si()) {
      case 0: out = pool.integer_i64(1); break;
      case 1: out = pool.imaginary_unit(); break;
      case 2: out = pool.integer_i64(-1); break;
      default: {
        ExprId m1 = pool.integer_i64(-1);
        ExprId i = pool.imaginary_unit();
        out = pool.mul({m1, i});
      }
    }
    if (out != id) return single_step("const_fold", id, out);
  }
  // 2. 1^number.
  if (is_integer_value(pool, b, 1) && is_number(pool, e)) {
    ExprId one = pool.integer_i64(1);
    if (one != id) return single_step("const_fold", id, one);
  }
  // 3. (−1·rest)^even.
  const auto* bm = std::get_if<node::Mul>(&pool.node(b));
  // Whether the base is a product with a numeric factor (a −1 among them).
  auto has_factor = [&](auto&& pred) { return bm && std::ranges::any_of(bm->children, pred); };
  if (ez && *ez != 0 && mpz_even_p(ez->get_mpz_t()) &&
      has_factor([&](ExprId f) { return is_integer_value(pool, f, -1); })) {
    if (const auto* m = bm) {
      std::vector<ExprId> left;
      bool removed = false;
      for (ExprId f : m->children) {
        if (!removed && is_integer_value(pool, f, -1))
          removed = true;
        else
          left.push_back(f);
      }
      if (removed) {
        ExprId nb = left.empty() ? pool.integer_i64(1) : left.size() == 1 ? left[0] : pool.mul(std::move(left));
        ExprId out = pool.pow(nb, e);
        if (out != id) return single_step("const_fold", id, out);
      }
    }
  }
  // 4. (c^a)^e with an exact a and an integer e is c^(a·e) for every c: on the
  //    principal branch both are exp(a·e·log c). √c counts as c^(1/2). Not
  //    for e = 0 with c holding ∞: (∞^−1)^0 is 0^0 = 1, ∞^0 has no value.
  if (ez && !(*ez == 0 && mentions_infinity(pool, b))) {
    std::optional<std::pair<ExprId, mpq_class>> inner;
    if (const auto* ip = std::get_if<node::Pow>(&pool.node(b))) {
      if (auto a = exact_value(pool, ip->exp)) inner.emplace(ip->base, *a);
    } else if (auto c = unary_call_arg(pool, b, "sqrt")) {
      // An odd power of √c folds only for a number c and |e| ≥ 2 (below): the
      // usual (√u)^(−1) of a derivative declines here without exact arithmetic.
      if (mpz_even_p(ez->get_mpz_t()) || (is_number(pool, *c) && mpz_cmpabs_ui(ez->get_mpz_t(), 2) >= 0))
        inner.emplace(*c, mpq_class(1, 2));
    }
    if (inner) {
      const mpq_class prod = inner->second * *ez;
      const ExprId c = inner->first;
      ExprId out = id;
      if (prod.get_den() == 1 || std::holds_alternative<node::Pow>(pool.node(b))) {
        ExprId ne = pool.from_rational(prod);
        out = pool.pow(c, ne);
      } else if (auto r = exact_value(pool, c); r && abs(*ez) >= 2) {
        // An odd power of √r for a number r: r^((e ∓ 1)/2)·(√r)^(±1).
        const int s = sgn(*ez);
        auto whole = rational_power(*r, mpz_class((*ez - s) / 2));
        if (whole) {
          ExprId w = pool.from_rational(*whole);
          ExprId m1 = pool.integer_i64(-1);
          ExprId root = s > 0 ? b : pool.pow(b, m1);
          out = pool.mul({w, root});
        }
      }
      if (out != id) return single_step("const_fold", id, out);
    }
  }
  // 5. (c·rest)^e with an exact coefficient |c| ≠ 1: c^e·rest^e, and c^e folds.
  //    A product 0·rest still standing holds an infinity (0·∞ has no value),
  //    and 0^0·∞^0 would read it as ∞^0: it is left whole.
  if (ez && has_factor([&](ExprId f) { return is_number(pool, f); })) {
    SplitTerm s = split_coefficient(b, pool, true);
    mpq_class c = s.coefficient ? *s.coefficient : mpq_class(1);
    if (abs(c) != 1 && sgn(c) != 0 && !is_integer_value(pool, s.base, 1)) {
      ExprId cn = pool.from_rational(c);
      ExprId cp = pool.pow(cn, e);
      ExprId rp = pool.pow(s.base, e);
      ExprId out = pool.mul({cp, rp});
      if (out != id) return single_step("const_fold", id, out);
    }
  }
  // 6. number^Integer, exactly; in a word while it fits.
  if (ez) {
    std::optional<ExprId> out;
    if (const mpz_class* bz = integer_of(pool, b))
      if (auto w = word_power(*bz, *ez)) out = pool.integer_i64(*w);
    if (!out)
      if (auto bq = exact_value(pool, b))
        if (auto v = rational_power(*bq, *ez)) out = pool.from_rational(*v);
    if (out && *out != id) return single_step("const_fold", id, *out);
  }
  // 7. number^(m/k): the integer part of the exponent and the k-th powers of
  //    the radicand come out.
  if (const auto* eq = std::get_if<node::Rational>(&pool.node(e))) {
    if (auto bq = exact_value(pool, b)) {
      if (auto out = rational_root_power(pool, *bq, eq->value.inner); out && *out != id)
        return single_step("const_fold", id, *out);
    }
  }
  return std::nullopt;
}

ExprId half_pi(ExprPool& pool) {
  ExprId half = pool.rational_i32(1, 2);
  ExprId pi = pool.symbol("pi", Domain::Positive);
  return pool.mul({half, pi});
}

RuleResult fold_arg(ExprId id, ExprPool& pool, ExprId a) {
  ExprId hp = half_pi(pool);
  if (is_imaginary_unit(pool, a)) return fold_result(id, hp);
  if (const auto* m = std::get_if<node::Mul>(&pool.node(a)); m && m->children.size() == 2) {
    ExprId f0 = m->children[0], f1 = m->children[1];
    if ((is_integer_value(pool, f0, -1) && is_imaginary_unit(pool, f1)) ||
        (is_integer_value(pool, f1, -1) && is_imaginary_unit(pool, f0))) {
      ExprId m1 = pool.integer_i64(-1);
      return fold_result(id, pool.mul({m1, hp}));
    }
  }
  if (auto v = exact_value(pool, a); v && sgn(*v) > 0) return fold_result(id, pool.integer_i64(0));
  if (const auto* s = std::get_if<node::Symbol>(&pool.node(a)); s && s->domain == Domain::Positive)
    return fold_result(id, pool.integer_i64(0));
  return std::nullopt;
}

RuleResult fold_conjugate(ExprId id, ExprPool& pool, ExprId a) {
  if (is_imaginary_unit(pool, a)) {
    ExprId m1 = pool.integer_i64(-1);
    ExprId i = pool.imaginary_unit();
    return fold_result(id, pool.mul({m1, i}));
  }
  if (is_number(pool, a)) return fold_result(id, a);
  if (auto y = unary_call_arg(pool, a, "conjugate")) return fold_result(id, *y);
  return std::nullopt;
}

// max(a, b) and min(a, b) of two real constants whose order the one sign
// decider proves: the larger (smaller) one; max(a, a) = a. An order it leaves
// open keeps the call.
RuleResult fold_extremum(ExprId id, ExprPool& pool, const node::Func& f, bool larger) {
  const std::optional<ExprId> v = decided_extremum(f.args[0], f.args[1], larger, pool);
  return v ? fold_result(id, *v) : std::nullopt;
}

RuleResult fold_func(ExprId id, ExprPool& pool, const node::Func& f) {
  if (f.args.size() == 2 && (pool.head(id) == Head::max || pool.head(id) == Head::min))
    return fold_extremum(id, pool, f, pool.head(id) == Head::max);
  if (f.args.size() != 1) return std::nullopt;
  const ExprId a = f.args[0];
  // The head was read from the name when the call was stored: every call the
  // rules meet is asked this, and no name is compared here.
  switch (pool.head(id)) {
    case Head::re: return is_number(pool, a) ? fold_result(id, a) : std::nullopt;
    case Head::im: return is_number(pool, a) ? fold_result(id, pool.integer_i64(0)) : std::nullopt;
    case Head::ln:
    case Head::log: return is_integer_value(pool, a, 1) ? fold_result(id, pool.integer_i64(0)) : std::nullopt;
    case Head::exp:
    case Head::cos:
    case Head::cosh: return is_integer_value(pool, a, 0) ? fold_result(id, pool.integer_i64(1)) : std::nullopt;
    case Head::sin:
    case Head::tan:
    case Head::sinh:
    case Head::atan:
    case Head::asin: return is_integer_value(pool, a, 0) ? fold_result(id, pool.integer_i64(0)) : std::nullopt;
    case Head::arg: return fold_arg(id, pool, a);
    case Head::conjugate: return fold_conjugate(id, pool, a);
    default: return std::nullopt;
  }
}

}  // namespace

RuleResult apply_const_fold(ExprId id, ExprPool& pool) {
  const ExprData& n = pool.node(id);
  switch (kind_of(n)) {
    case NodeKind::Rational: {
      const auto& q = std::get<node::Rational>(n).value.inner;
      if (q.get_den() != 1) return std::nullopt;
      return fold_result(id, pool.integer(BigInt(mpz_class(q.get_num()))));
    }
    case NodeKind::Add: return fold_add(id, pool, std::get<node::Add>(n));
    case NodeKind::Mul: return fold_mul(id, pool, std::get<node::Mul>(n));
    case NodeKind::Pow: return fold_pow(id, pool, std::get<node::Pow>(n));
    case NodeKind::Func: return fold_func(id, pool, std::get<node::Func>(n));
    default: return std::nullopt;
  }
}

RuleResult apply_sqrt_integer(ExprId id, ExprPool& pool) {
  auto a = unary_call_arg(pool, id, "sqrt");
  if (!a) return std::nullopt;
  auto r = exact_value(pool, *a);
  if (!r) return std::nullopt;
  if (sgn(*r) == 0 || *r == 1) return single_step("sqrt_integer", id, *a);
  // √(a²·s) = a·√s for a > 0.
  auto split = split_root(*r, 2);
  if (!split) return std::nullopt;
  ExprId outside = pool.from_rational(split->outside);
  if (split->inside == 1) return single_step("sqrt_integer", id, outside);
  ExprId inside = pool.from_rational(split->inside);
  ExprId root = pool.func("sqrt", {inside});
  return single_step("sqrt_integer", id, pool.mul({outside, root}));
}

}  // namespace quorvane
