/*
 * Turns an expression in n and k into a product of a rational function, gamma powers, z^k and w^n,
 * or an error saying why it cannot. parse_hyper_term first tries to read the whole expression as a
 * rational function and only then takes it apart as a product, power or function call, recursing
 * through products and powers. Smaller parsers supply the integer-affine arguments and rational
 * constants. Limits on depth, degree, bit size and exponents are checked along the way, so that
 * oversized input is refused early.
 */
#include "holonomic/hyper_term.hpp"

#include <cstdlib>
#include <limits>
#include <string>

#include "budget/budget.hpp"
#include "kernel/dag_walk.hpp"
#include "kernel/display.hpp"
#include "simplify/gamma_form.hpp"

namespace quorvane::holonomic {

namespace {

using Err = ZeilbergerError;

std::string printed(const ExprPool& pool, ExprId id) { return message_text(pool, id); }

// A short rendering of one node: its kind and, for leaves, its value.
std::string node_debug(const ExprPool& pool, ExprId id) {
  const ExprData& d = pool.node(id);
  return std::visit(
      [&](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, node::Symbol>) return "Symbol { name: \"" + v.name + "\" }";
        else if constexpr (std::is_same_v<T, node::Integer>) return "Integer(" + v.value.inner.get_str() + ")";
        else if constexpr (std::is_same_v<T, node::Rational>) return "Rational(" + v.value.inner.get_str() + ")";
        else if constexpr (std::is_same_v<T, node::Float>) return "Float(" + printed(pool, id) + ")";
        else if constexpr (std::is_same_v<T, node::Add>) return "Add { children: " + std::to_string(v.children.size()) + " }";
        else if constexpr (std::is_same_v<T, node::Mul>) return "Mul { children: " + std::to_string(v.children.size()) + " }";
        else if constexpr (std::is_same_v<T, node::Pow>) return "Pow";
        else if constexpr (std::is_same_v<T, node::Func>) return "Func { name: \"" + v.name + "\" }";
        else if constexpr (std::is_same_v<T, node::Piecewise>) return "Piecewise";
        else if constexpr (std::is_same_v<T, node::Predicate>) return "Predicate";
        else if constexpr (std::is_same_v<T, node::Forall>) return "Forall";
        else if constexpr (std::is_same_v<T, node::Exists>) return "Exists";
        else if constexpr (std::is_same_v<T, node::BigO>) return "BigO";
        else return "RootSum";
      },
      d);
}

// The size of a rational is the longer of its two parts in bits; 0 counts as 1 bit and 3/8 as 4.
uint64_t rat_bits(const mpq_class& q) {
  return std::max<uint64_t>(mpz_sizeinbase(q.get_num_mpz_t(), 2), mpz_sizeinbase(q.get_den_mpz_t(), 2));
}

// The test is against long because get_si, which follows it, returns long.
bool fits_i64(const mpz_class& z) { return mpz_fits_slong_p(z.get_mpz_t()) != 0; }

// The size of a product or power must stay under the term caps.
bool product_size_ok(const QnkSize& a, const QnkSize& b) {
  // An estimate from the operands alone: degrees and coefficient bits add up, so a product judged
  // too large is refused before it is formed.
  return qnk_size_ok({a.deg_k + b.deg_k, a.deg_n + b.deg_n, a.bits + b.bits});
}

// Only the magnitude of e counts, as a negative power swaps numerator and denominator: degree 3 in
// k and 10 bits at e = -4 are judged as degree 12 and 40 bits.
bool power_size_ok(const QnkSize& a, int64_t e) {
  const int64_t m = e < 0 ? -e : e;
  return qnk_size_ok({a.deg_k * m, a.deg_n * m, a.bits * uint64_t(m)});
}

std::optional<QnkFrac> checked_pow(const QnkFrac& f, int32_t e) {
  if (!power_size_ok(qnk_size(f), e)) return std::nullopt;
  return QnkFrac::pow(f, e);
}

std::expected<HyperTerm, Err> parse_function(ExprPool& pool, const node::Func& f, ExprId n, ExprId k) {
  auto powers = gamma_powers_of(pool, f);
  if (!powers)
    return std::unexpected(Err::not_proper("function `" + f.name + "/" + std::to_string(f.args.size()) +
                                           "` is not part of the proper hypergeometric class (supported: gamma, "
                                           "factorial, binomial, pochhammer)"));
  HyperTerm t{QnkFrac::one(), {}, 1, 1};
  for (auto [arg, e] : *powers) {
    auto aff = parse_affine_nk(pool, arg, n, k);
    if (!aff) return std::unexpected(Err::not_proper("gamma argument " + printed(pool, arg) +
                                                     " is not integer-affine in the two indices"));
    t.gammas.push_back({aff->a, aff->b, aff->c, e});
  }
  return t;
}

std::string exponent_range_message(int64_t e) {
  return "exponent " + std::to_string(e) + " is outside the supported range (|e| ≤ " +
         std::to_string(kMaxLiteralExponent) + ")";
}

// A literal integer exponent raises the whole parsed base, while any other exponent needs a
// nonzero rational base and becomes exponential factors. For 2^(n - 2k + 3) these are the constant
// 8, z = 1/4 and w = 2.
std::expected<HyperTerm, Err> parse_power(ExprPool& pool, const node::Pow& p, ExprId n, ExprId k, int depth) {
  if (auto e = expr_as_i32(pool, p.exp)) {
    auto base = parse_hyper_term(pool, p.base, n, k, depth + 1);
    if (!base) return base;
    // Tested ahead of hyper_term_pow, which would refuse too but without naming the gamma
    // exponent. An exponent outside the literal range skips this loop and gets the range message
    // below. The product is taken in 64 bits, where two 32-bit factors cannot overflow.
    if (*e >= -kMaxLiteralExponent && *e <= kMaxLiteralExponent)
      for (const auto& g : base->gammas)
        if (std::abs(int64_t(g.e) * *e) > kMaxGammaExponent)
          return std::unexpected(Err::exhausted("a gamma exponent of " + std::to_string(int64_t(g.e) * *e) +
                                                " is past the supported limit of " +
                                                std::to_string(kMaxGammaExponent)));
    auto r = hyper_term_pow(*base, *e);
    if (!r) return std::unexpected(Err::not_proper(exponent_range_message(*e)));
    return std::move(*r);
  }
  auto base = eval_rational_constant(pool, p.base);
  if (!base)
    return std::unexpected(
        Err::not_proper("power with symbolic exponent needs a rational base, got " + printed(pool, p.base)));
  if (*base == 0) return std::unexpected(Err::not_proper("0 raised to a symbolic power"));
  auto aff = parse_affine_nk(pool, p.exp, n, k);
  if (!aff)
    return std::unexpected(
        Err::not_proper("exponent " + printed(pool, p.exp) + " is not integer-affine in the two indices"));
  // A fractional constant could bring in an irrational factor, as in 2^(n + 1/2).
  if (aff->c.get_den() != 1)
    return std::unexpected(Err::not_proper("constant part of an exponential exponent must be an integer"));
  if (!fits_i64(aff->c.get_num())) return std::unexpected(Err::exhausted("exponent too large"));
  auto c = exp_factor_pow(*base, aff->c.get_num().get_si());
  if (!c) return std::unexpected(c.error());
  auto z = exp_factor_pow(*base, aff->b);
  if (!z) return std::unexpected(z.error());
  auto w = exp_factor_pow(*base, aff->a);
  if (!w) return std::unexpected(w.error());
  return HyperTerm{QnkFrac::from_scalar(RatUniFrac::from_rational(*c)), {}, std::move(*z), std::move(*w)};
}

// Multiplies the parsed children one at a time and tests the caps against the accumulator before
// each multiplication. Gamma lists are joined without merging, so Γ(n)·Γ(n)^-1 keeps two entries;
// an empty product gives 1.
std::expected<HyperTerm, Err> parse_product(ExprPool& pool, const std::vector<ExprId>& children, ExprId n, ExprId k,
                                            int depth) {
  HyperTerm acc{QnkFrac::one(), {}, 1, 1};
  for (ExprId child : children) {
    budget_poll();
    auto f = parse_hyper_term(pool, child, n, k, depth + 1);
    if (!f) return f;
    if (!product_size_ok(qnk_size(acc.rational), qnk_size(f->rational)) ||
        acc.gammas.size() + f->gammas.size() > kMaxGammaFactors ||
        rat_bits(acc.z) + rat_bits(f->z) > kMaxTermBits || rat_bits(acc.w) + rat_bits(f->w) > kMaxTermBits)
      return std::unexpected(Err::exhausted("the product grows past the supported term size"));
    acc.rational = QnkFrac::mul(acc.rational, f->rational);
    acc.gammas.insert(acc.gammas.end(), f->gammas.begin(), f->gammas.end());
    acc.z *= f->z;
    acc.w *= f->w;
  }
  return acc;
}

}  // namespace

// Looks for a literal exponent outside the range in the subexpressions, without parsing the rest.
// Only integer literals that fit int32_t are tested; symbolic exponents pass.
std::optional<Err> literal_exponent_refusal(const ExprPool& pool, ExprId expr) {
  std::optional<Err> refusal;
  walk_dag(expr, pool, [&](ExprId, const ExprData& node, auto&& enter) {
    if (const auto* p = std::get_if<node::Pow>(&node))
      if (auto e = expr_as_i32(pool, p->exp); e && (*e < -kMaxLiteralExponent || *e > kMaxLiteralExponent)) {
        refusal = Err::not_proper(exponent_range_message(*e));
        return true;
      }
    for_each_child(node, Children::All, enter);
    return false;
  });
  return refusal;
}

// Takes maxima, not sums: the higher degree of numerator and denominator in k, the highest degree
// in n among the coefficients, and the longest single rational in bits. product_size_ok and
// power_size_ok scale these up.
QnkSize qnk_size(const QnkFrac& f) {
  QnkSize s;
  s.deg_k = std::max<int64_t>(f.num.degree(), f.den.degree());
  for (const QnPoly* p : {&f.num, &f.den})
    for (const auto& c : p->c) {
      // The cast comes before the subtraction, so an empty coefficient counts as degree -1 and
      // does not wrap round as unsigned.
      s.deg_n = std::max<int64_t>(s.deg_n, int64_t(std::max(c.num.size(), c.den.size())) - 1);
      for (const QPoly* q : {&c.num, &c.den})
        for (const auto& x : *q) s.bits = std::max(s.bits, rat_bits(x));
    }
  return s;
}

bool qnk_size_ok(const QnkSize& s) {
  return s.deg_k <= kMaxTermDegree && s.deg_n <= kMaxTermDegree && s.bits <= kMaxTermBits;
}

std::expected<HyperTerm, ZeilbergerError> parse_hyper_term(ExprPool& pool, ExprId expr, ExprId n, ExprId k,
                                                           int depth) {
  if (depth > kMaxParseDepth) return std::unexpected(Err::not_proper("expression nests deeper than the parser supports"));
  if (auto r = expr_to_qnkfrac(pool, expr, n, k)) return HyperTerm{std::move(*r), {}, 1, 1};
  // Kept as a copy because pool is passed on as mutable below, and a reference into it might not
  // survive new nodes.
  const ExprData node = pool.get(expr);
  if (const auto* m = std::get_if<node::Mul>(&node)) return parse_product(pool, m->children, n, k, depth);
  if (const auto* p = std::get_if<node::Pow>(&node)) return parse_power(pool, *p, n, k, depth);
  if (const auto* f = std::get_if<node::Func>(&node)) return parse_function(pool, *f, n, k);
  return std::unexpected(
      Err::not_proper("unsupported node " + node_debug(pool, expr) + " in " + printed(pool, expr)));
}

// Reads expr as an element of Q(n)(k). n and k are matched by id before the node kind is looked
// at; another symbol, a float or a function falls through to the end and gives nothing. For
// parse_hyper_term that is no error yet, as it then tries the other forms.
std::optional<QnkFrac> expr_to_qnkfrac(const ExprPool& pool, ExprId expr, ExprId n, ExprId k, int depth) {
  if (depth > kMaxParseDepth) return std::nullopt;
  if (expr == k) return QnkFrac::from_poly(QnPoly::x());
  if (expr == n) return QnkFrac::from_scalar(RatUniFrac::from_numerator(ratunipoly_x()));
  const ExprData& d = pool.node(expr);
  if (const auto* i = std::get_if<node::Integer>(&d))
    return QnkFrac::from_scalar(RatUniFrac::from_rational(mpq_class(i->value.inner)));
  if (const auto* q = std::get_if<node::Rational>(&d)) return QnkFrac::from_scalar(RatUniFrac::from_rational(q->value.inner));
  if (const auto* a = std::get_if<node::Add>(&d)) {
    QnkFrac acc = QnkFrac::zero();
    for (ExprId c : a->children) {
      budget_poll();
      auto f = expr_to_qnkfrac(pool, c, n, k, depth + 1);
      // A sum is held to the limits of a product, because adding fractions multiplies their
      // denominators: 1/(k + 1) + 1/(k + n) has a denominator of degree 2 in k.
      if (!f || !product_size_ok(qnk_size(acc), qnk_size(*f))) return std::nullopt;
      acc = QnkFrac::add(acc, *f);
    }
    return acc;
  }
  if (const auto* m = std::get_if<node::Mul>(&d)) {
    QnkFrac acc = QnkFrac::one();
    for (ExprId c : m->children) {
      budget_poll();
      auto f = expr_to_qnkfrac(pool, c, n, k, depth + 1);
      if (!f || !product_size_ok(qnk_size(acc), qnk_size(*f))) return std::nullopt;
      acc = QnkFrac::mul(acc, *f);
    }
    return acc;
  }
  if (const auto* p = std::get_if<node::Pow>(&d)) {
    const auto* ie = std::get_if<node::Integer>(&pool.node(p->exp));
    if (!ie || !fits_i64(ie->value.inner)) return std::nullopt;
    const int64_t e = ie->value.inner.get_si();
    if (e < -kMaxLiteralExponent || e > kMaxLiteralExponent) return std::nullopt;
    auto base = expr_to_qnkfrac(pool, p->base, n, k, depth + 1);
    if (!base) return std::nullopt;
    return checked_pow(*base, int32_t(e));
  }
  return std::nullopt;
}

// Succeeds only for a·n + b·k + c with integer a and b that fit; c may be any rational. (2n + 1)/2
// gives a = 1, b = 0 and c = 1/2, while n/2 is refused because a would be 1/2.
std::optional<AffineNk> parse_affine_nk(const ExprPool& pool, ExprId expr, ExprId n, ExprId k) {
  auto f = expr_to_qnkfrac(pool, expr, n, k);
  if (!f) return std::nullopt;
  if (f->den.degree() != 0) return std::nullopt;
  QnPoly p = QnPoly::scale(f->num, inverse_of_nonzero(f->den.c[0]));
  if (p.degree() > 1) return std::nullopt;
  AffineNk out;
  const RatUniFrac b = p.coeff(1);
  if (!b.is_zero()) {
    if (b.num.size() != 1 || b.den.size() != 1) return std::nullopt;
    const mpq_class v = b.num[0];
    if (v.get_den() != 1 || !fits_i64(v.get_num())) return std::nullopt;
    out.b = v.get_num().get_si();
  }
  const RatUniFrac c0 = p.coeff(0);
  // The part without k must itself be a polynomial in n of degree at most 1, so 1/n and n² stop
  // here.
  if (c0.den.size() != 1 || c0.num.size() > 2) return std::nullopt;
  const mpq_class delta = c0.den[0];
  const mpq_class a = ratunipoly_coeff(c0.num, 1) / delta;
  if (a.get_den() != 1 || !fits_i64(a.get_num())) return std::nullopt;
  out.a = a.get_num().get_si();
  out.c = ratunipoly_coeff(c0.num, 0) / delta;
  return out;
}

std::optional<mpq_class> eval_rational_constant(const ExprPool& pool, ExprId expr, int depth) {
  if (depth > kMaxParseDepth) return std::nullopt;
  const ExprData& d = pool.node(expr);
  if (const auto* i = std::get_if<node::Integer>(&d)) return mpq_class(i->value.inner);
  if (const auto* q = std::get_if<node::Rational>(&d)) return q->value.inner;
  const bool is_add = std::holds_alternative<node::Add>(d);
  if (is_add || std::holds_alternative<node::Mul>(d)) {
    const auto& children = is_add ? std::get<node::Add>(d).children : std::get<node::Mul>(d).children;
    mpq_class acc = is_add ? 0 : 1;
    for (ExprId c : children) {
      budget_poll();
      auto v = eval_rational_constant(pool, c, depth + 1);
      if (!v) return std::nullopt;
      if (is_add) acc += *v;
      else acc *= *v;
      if (!rational_bits_within_4096(acc)) return std::nullopt;
    }
    return acc;
  }
  if (const auto* p = std::get_if<node::Pow>(&d)) {
    auto e = expr_as_i32(pool, p->exp);
    if (!e || *e < -kMaxLiteralExponent || *e > kMaxLiteralExponent) return std::nullopt;
    auto base = eval_rational_constant(pool, p->base, depth + 1);
    if (!base) return std::nullopt;
    // Estimates the size of the power before it is computed: a 101-bit base passes this test at
    // exponent 40 (4040) and fails it at 41 (4141).
    if (rat_bits(*base) * uint64_t(*e < 0 ? -*e : *e) > 4096) return std::nullopt;
    auto r = exp_factor_pow(*base, *e);
    if (!r || !rational_bits_within_4096(*r)) return std::nullopt;
    return std::move(*r);
  }
  return std::nullopt;
}

// Accepts only an Integer node, not an expression that would evaluate to one, so an Add node for 1
// + 1 is no literal exponent.
std::optional<int32_t> expr_as_i32(const ExprPool& pool, ExprId expr) {
  const auto* i = std::get_if<node::Integer>(&pool.node(expr));
  if (!i || !fits_i64(i->value.inner)) return std::nullopt;
  const long v = i->value.inner.get_si();
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return int32_t(v);
}

bool rational_bits_within_4096(const mpq_class& q) { return rat_bits(q) <= 4096; }

// Gives base^e exactly, with 0^0 taken as 1. Passing a limit reports exhausted, while a negative
// power of zero reports not_proper. For (2/3)^-3 the estimate is 2 bits times 3 = 6; the base is
// inverted to 3/2 and the result is 27/8.
std::expected<mpq_class, ZeilbergerError> exp_factor_pow(const mpq_class& base, int64_t e) {
  if (e == 0) return mpq_class(1);
  if (e < -kMaxExpFactorExponent || e > kMaxExpFactorExponent)
    return std::unexpected(Err::exhausted("exponential factor exponent exceeds the supported limit"));
  if (base == 0) {
    if (e < 0) return std::unexpected(Err::not_proper("zero base raised to a negative power"));
    return mpq_class(0);
  }
  const uint64_t m = uint64_t(e < 0 ? -e : e);
  if (rat_bits(base) * m > kMaxTermBits)
    return std::unexpected(Err::exhausted("exponential factor exponent exceeds the supported limit"));
  mpq_class b = e < 0 ? mpq_class(1 / base) : base;
  mpq_class r;
  mpz_pow_ui(r.get_num_mpz_t(), b.get_num_mpz_t(), m);
  mpz_pow_ui(r.get_den_mpz_t(), b.get_den_mpz_t(), m);
  return r;
}

// Raises each part separately, multiplying the gamma exponents by e. Any limit that is hit gives
// nothing, never a partly raised term. With e = 0 the gammas stay in the list with exponent 0.
std::optional<HyperTerm> hyper_term_pow(const HyperTerm& t, int32_t e) {
  if (e < -kMaxLiteralExponent || e > kMaxLiteralExponent) return std::nullopt;
  HyperTerm r;
  r.gammas = t.gammas;
  for (auto& g : r.gammas) {
    const int64_t p = int64_t(g.e) * e;
    if (p < -kMaxGammaExponent || p > kMaxGammaExponent) return std::nullopt;
    g.e = int32_t(p);
  }
  auto rat = checked_pow(t.rational, e);
  if (!rat) return std::nullopt;
  r.rational = std::move(*rat);
  auto z = exp_factor_pow(t.z, e);
  auto w = exp_factor_pow(t.w, e);
  if (!z || !w) return std::nullopt;
  r.z = std::move(*z);
  r.w = std::move(*w);
  return r;
}

}  // namespace quorvane::holonomic
