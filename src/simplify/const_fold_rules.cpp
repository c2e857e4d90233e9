#include "simplify/const_fold_rules.hpp"

#include "simplify/exact_sum.hpp"
#include "simplify/node_tests.hpp"
#include "simplify/term.hpp"

namespace quorvane {

namespace {

constexpr unsigned long kMaxFoldExponent = 4294967295UL;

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

RuleResult fold_add(ExprId id, ExprPool& pool, const node::Add& a) {
  int numbers = 0;
  for (ExprId t : a.children) numbers += is_number(pool, t);
  if (numbers < 2) return std::nullopt;
  ExactSum total(0);
  std::vector<ExprId> rest;
  for (ExprId t : a.children) {
    const ExprData& n = pool.node(t);
    if (const auto* i = std::get_if<node::Integer>(&n))
      total += ExactSum(i->value.inner);
    else if (const auto* q = std::get_if<node::Rational>(&n))
      total += ExactSum(q->value.inner);
    else
      rest.push_back(t);
  }
  const mpq_class sum = total.value();
  if (rest.empty()) return fold_result(id, pool.from_rational(sum));
  if (sum != 0) {
    std::vector<ExprId> list{pool.from_rational(sum)};
    list.insert(list.end(), rest.begin(), rest.end());
    return fold_result(id, pool.add(std::move(list)));
  }
  if (rest.size() == 1) return fold_result(id, rest[0]);
  return fold_result(id, pool.add(std::move(rest)));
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
      case NodeKind::Symbol: powers_of_i += is_imaginary_unit(pool, f); break;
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
  ExactSum product(1);
  int64_t k = 0;
  std::vector<ExprId> rest;
  for (ExprId f : m.children) {
    const ExprData& n = pool.node(f);
    if (const auto* i = std::get_if<node::Integer>(&n))
      product *= ExactSum(i->value.inner);
    else if (const auto* q = std::get_if<node::Rational>(&n))
      product *= ExactSum(q->value.inner);
    else if (auto e = power_of_i_exponent(pool, f))
      k += *e;
    else
      rest.push_back(f);
  }
  mpq_class p = product.value();
  switch (((k % 4) + 4) % 4) {
    case 1: rest.push_back(pool.imaginary_unit()); break;
    case 2: p = -p; break;
    case 3:
      p = -p;
      rest.push_back(pool.imaginary_unit());
      break;
    default: break;
  }
  if (p == 0) {
    std::vector<SideCondition> conditions;
    for (ExprId f : rest) {
      if (is_negative_power_of_zero(pool, f) || mentions_infinity(pool, f)) return std::nullopt;
      add_divisor_conditions(pool, f, conditions);
    }
    ExprId zero = pool.integer_i64(0);
    if (zero == id) return std::nullopt;
    return single_step("const_fold", id, zero, std::move(conditions));
  }
  if (rest.empty()) return fold_result(id, pool.from_rational(p));
  if (p != 1) {
    std::vector<ExprId> list{pool.from_rational(p)};
    list.insert(list.end(), rest.begin(), rest.end());
    return fold_result(id, pool.mul(std::move(list)));
  }
  if (rest.size() == 1) return fold_result(id, rest[0]);
  return fold_result(id, pool.mul(std::move(rest)));
}

// b^e for Integer nodes, or nothing when it is undefined or too large.
std::optional<ExprId> integer_power(ExprPool& pool, const mpz_class& b, const mpz_class& e) {
  if (b == -1) return pool.integer_i64(mpz_even_p(e.get_mpz_t()) ? 1 : -1);
  if (b == 1) return pool.integer_i64(1);
  mpz_class mag = abs(e);
  if (mag > kMaxFoldExponent) return std::nullopt;
  if (sgn(e) < 0 && b == 0) return std::nullopt;
  unsigned long n = mag.get_ui();
  if (b != 0 && n > 0) {
    // The result has about n·log2|b| bits; refuse what would not fit in memory.
    uint64_t bits = uint64_t(mpz_sizeinbase(b.get_mpz_t(), 2) - 1) * n;
    if (bits > kMaxFoldedPowerBits) return std::nullopt;
  }
  mpz_class r;
  mpz_pow_ui(r.get_mpz_t(), b.get_mpz_t(), n);
  if (sgn(e) >= 0) return pool.integer(BigInt(std::move(r)));
  return pool.from_rational_owned(mpq_class(mpz_class(1), r));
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
  if (ez && *ez != 0 && mpz_even_p(ez->get_mpz_t())) {
    if (const auto* m = std::get_if<node::Mul>(&pool.node(b))) {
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
  // 4. (c^m)^e with integer m and e.
  if (ez) {
    if (const auto* inner = std::get_if<node::Pow>(&pool.node(b))) {
      if (const mpz_class* m = integer_of(pool, inner->exp)) {
        mpz_class prod = *m * *ez;
        ExprId c = inner->base;
        ExprId ne = pool.integer(BigInt(std::move(prod)));
        ExprId out = pool.pow(c, ne);
        if (out != id) return single_step("const_fold", id, out);
      }
    }
  }
  // 5. (c·rest)^e with an integer coefficient |c| ≥ 2.
  if (ez && pool.kind(b) == NodeKind::Mul) {
    SplitTerm s = split_coefficient(b, pool, false);
    mpq_class c = s.coefficient ? *s.coefficient : mpq_class(1);
    if (abs(c) >= 2 && !is_integer_value(pool, s.base, 1)) {
      ExprId cn = pool.from_rational(c);
      ExprId cp = pool.pow(cn, e);
      ExprId rp = pool.pow(s.base, e);
      ExprId out = pool.mul({cp, rp});
      if (out != id) return single_step("const_fold", id, out);
    }
  }
  // 6. Integer^Integer.
  if (ez) {
    if (const mpz_class* bz = integer_of(pool, b)) {
      if (auto out = integer_power(pool, *bz, *ez); out && *out != id) return single_step("const_fold", id, *out);
    }
  }
  return std::nullopt;
}

ExprId half_pi(ExprPool& pool) {
  ExprId half = pool.rational_i32(1, 2);
  ExprId pi = pool.symbol("pi", Domain::Positive);
  return pool.mul({half, pi});
}

RuleResult fold_func(ExprId id, ExprPool& pool, const node::Func& f) {
  if (f.args.size() != 1) return std::nullopt;
  const ExprId a = f.args[0];
  const std::string& name = f.name;
  auto result = [&](ExprId r) { return fold_result(id, r); };
  if (name == "re" && is_number(pool, a)) return result(a);
  if (name == "im" && is_number(pool, a)) return result(pool.integer_i64(0));
  if ((name == "ln" || name == "log") && is_integer_value(pool, a, 1)) return result(pool.integer_i64(0));
  if ((name == "exp" || name == "cos" || name == "cosh") && is_integer_value(pool, a, 0))
    return result(pool.integer_i64(1));
  if ((name == "sin" || name == "tan" || name == "sinh" || name == "atan" || name == "asin") &&
      is_integer_value(pool, a, 0))
    return result(pool.integer_i64(0));
  if (name == "arg") {
    ExprId hp = half_pi(pool);
    if (is_imaginary_unit(pool, a)) return result(hp);
    if (const auto* m = std::get_if<node::Mul>(&pool.node(a)); m && m->children.size() == 2) {
      ExprId f0 = m->children[0], f1 = m->children[1];
      if ((is_integer_value(pool, f0, -1) && is_imaginary_unit(pool, f1)) ||
          (is_integer_value(pool, f1, -1) && is_imaginary_unit(pool, f0))) {
        ExprId m1 = pool.integer_i64(-1);
        return result(pool.mul({m1, hp}));
      }
    }
    if (auto v = exact_value(pool, a); v && sgn(*v) > 0) return result(pool.integer_i64(0));
    if (const auto* s = std::get_if<node::Symbol>(&pool.node(a)); s && s->domain == Domain::Positive)
      return result(pool.integer_i64(0));
    return std::nullopt;
  }
  if (name == "conjugate") {
    if (is_imaginary_unit(pool, a)) {
      ExprId m1 = pool.integer_i64(-1);
      ExprId i = pool.imaginary_unit();
      return result(pool.mul({m1, i}));
    }
    if (is_number(pool, a)) return result(a);
    if (auto y = unary_call_arg(pool, a, "conjugate")) return result(*y);
  }
  return std::nullopt;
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
  const mpz_class* n = integer_of(pool, *a);
  if (!n || sgn(*n) <= 0 || mpz_sizeinbase(n->get_mpz_t(), 2) > 64) return std::nullopt;
  mpz_class r;
  mpz_sqrt(r.get_mpz_t(), n->get_mpz_t());
  if (r * r != *n) return std::nullopt;
  return single_step("sqrt_integer", id, pool.integer(BigInt(std::move(r))));
}

}  // namespace quorvane
