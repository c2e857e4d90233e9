/*
 * Works out the signs, precedences and shapes that decide how a typeset expression is written,
 * without writing to a sink. product_coefficient() splits a product into a number, a sign and its
 * remaining factors, and denominator_exponent() recognises the factors that belong below a
 * fraction bar. chain_text() builds on both: it follows single-child nodes down to a number or a
 * name and collects the signs met on the way. The functions read the pool and keep no state
 * between calls.
 */
#include "kernel/display_impl.hpp"

#include <utility>

namespace quorvane::display_detail {

// Numbers count as atoms here whatever their sign, and so do fractions and calls. A caller that
// must group one of them needs a test of its own, as power_base_needs_wrap() has for negative
// numbers.
int32_t display_precedence(NodeKind k) {
  switch (k) {
    case NodeKind::Add:
    case NodeKind::Predicate: return kPrecSum;
    case NodeKind::Mul: return kPrecProduct;
    case NodeKind::Pow: return kPrecPower;
    default: return kPrecAtom;
  }
}

// Folds Integer and Rational factors into num and den and keeps the others, Floats included, in
// their order. The factors 2, -3/5 and x give num 6, den 5, sign -1 and symbolic {x}; an empty
// product gives 1/1.
ProductCoefficient product_coefficient(const ExprPool& pool, std::span<const ExprId> factors) {
  ProductCoefficient pc{1, 1, 1, {}};
  for (ExprId f : factors) {
    const ExprData& n = pool.node(f);
    if (const auto* i = std::get_if<node::Integer>(&n)) {
      pc.num *= i->value.inner;
    } else if (const auto* r = std::get_if<node::Rational>(&n)) {
      pc.num *= r->value.inner.get_num();
      pc.den *= r->value.inner.get_den();
    } else {
      pc.symbolic.push_back(f);
    }
  }
  if (sgn(pc.num) < 0) {
    pc.num = -pc.num;
    pc.sign = -pc.sign;
  }
  if (sgn(pc.den) < 0) {
    pc.den = -pc.den;
    pc.sign = -pc.sign;
  }
  return pc;
}

// A Float counts as +1 even when negative, alone or as a factor, which matches
// product_coefficient() leaving Floats among the symbolic factors. For -2 · x · -1/3 the sign
// flips twice and the result is 1.
int32_t term_sign(const ExprPool& pool, ExprId id) {
  const ExprData& n = pool.node(id);
  if (const auto* i = std::get_if<node::Integer>(&n)) return sgn(i->value.inner) < 0 ? -1 : 1;
  if (const auto* r = std::get_if<node::Rational>(&n)) return sgn(r->value.inner) < 0 ? -1 : 1;
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    // Only the signs of the numeric factors matter; no need to multiply them out.
    int32_t s = 1;
    for (ExprId f : m->children) {
      const ExprData& fn = pool.node(f);
      if (const auto* i = std::get_if<node::Integer>(&fn)) {
        if (sgn(i->value.inner) < 0) s = -s;
      } else if (const auto* r = std::get_if<node::Rational>(&fn)) {
        if (sgn(r->value.inner) < 0) s = -s;
      }
    }
    return s;
  }
  return 1;
}

bool is_negative_number(const ExprPool& pool, ExprId id) {
  const ExprData& n = pool.node(id);
  if (const auto* i = std::get_if<node::Integer>(&n)) return sgn(i->value.inner) < 0;
  if (const auto* r = std::get_if<node::Rational>(&n)) return sgn(r->value.inner) < 0;
  // The sign bit is also set for a negative zero, which a comparison with 0 would miss.
  if (const auto* f = std::get_if<node::Float>(&n)) return mpfr_signbit(f->value.inner.get()) != 0;
  return false;
}

// The bound includes kPrecPower itself, so a power used as a base is grouped too: (x²)³.
bool power_base_needs_wrap(const ExprPool& pool, ExprId id) {
  return display_precedence(pool.kind(id)) <= kPrecPower || is_negative_number(pool, id);
}

std::optional<int64_t> integer_node_i64(const ExprPool& pool, ExprId id) {
  const auto* i = std::get_if<node::Integer>(&pool.node(id));
  if (!i || !i->value.fits_i64()) return std::nullopt;
  return i->value.to_i64();
}

bool is_gamma_of_one_half(const ExprPool& pool, const node::Func& f) {
  if (f.name != "gamma" || f.args.size() != 1) return false;
  const auto* r = std::get_if<node::Rational>(&pool.node(f.args[0]));
  return r && r->value.inner == mpq_class(1, 2);
}

// The result keeps its minus sign: x^-2 gives -2, while x^0 and x^(-1/2) give none. It can be
// INT64_MIN, so a caller must not negate it as an int64_t.
std::optional<int64_t> denominator_exponent(const ExprPool& pool, ExprId id) {
  const auto* p = std::get_if<node::Pow>(&pool.node(id));
  if (!p) return std::nullopt;
  auto k = integer_node_i64(pool, p->exp);
  if (!k || *k >= 0) return std::nullopt;
  return k;
}

namespace {

std::string decimal(const mpz_class& v) { return v.get_str(); }

// The product text when it is a bare chain: one numerator, no denominators.
// Returns the factor to continue with (or none when the text is complete).
struct ChainStep {
  bool ok;
  std::optional<ExprId> next;
};
// For -1 · x it appends "-" and hands back x; for 2 · 3 it appends "6" and is done; 2 · x fails
// because a separator would be needed. A failure may leave a "-" in out, so the caller has to
// discard the text then.
ChainStep product_chain(const ExprPool& pool, std::span<const ExprId> factors, std::string& out) {
  ProductCoefficient pc = product_coefficient(pool, factors);
  for (ExprId f : pc.symbolic)
    if (denominator_exponent(pool, f)) return {false, {}};  // the text holds a fraction
  if (pc.sign < 0) out += "-";
  if (!pc.is_one()) {
    if (pc.den != 1 || !pc.symbolic.empty()) return {false, {}};
    out += decimal(pc.num);
    return {true, {}};
  }
  if (pc.symbolic.empty()) {
    out += "1";
    return {true, {}};
  }
  // A sum or predicate as the remaining factor would be printed in parentheses, so it ends the
  // chain.
  if (pc.symbolic.size() != 1 || display_precedence(pool.kind(pc.symbolic[0])) < kPrecProduct)
    return {false, {}};
  return {true, pc.symbolic[0]};
}

}  // namespace

// Loops instead of recursing, so deep nesting costs no native stack. A one-term sum holding -1 · 3
// passes from Add to Mul and returns "-3".
std::optional<std::string> chain_text(const ExprPool& pool, ExprId id, ChainStyle style) {
  std::string out;
  for (;;) {
    const ExprData& n = pool.node(id);
    switch (kind_of(n)) {
      case NodeKind::Symbol: {
        const std::string& name = std::get<node::Symbol>(n).name;
        return out + (style == ChainStyle::Unicode ? unicode_symbol(name) : latex_symbol(name));
      }
      case NodeKind::Integer: return out + std::get<node::Integer>(n).value.decimal();
      case NodeKind::Float: return out + float_decimal_text(std::get<node::Float>(n).value.inner.get());
      case NodeKind::Mul: {
        ChainStep s = product_chain(pool, std::get<node::Mul>(n).children, out);
        if (!s.ok) return std::nullopt;
        if (!s.next) return out;
        id = *s.next;
        continue;
      }
      case NodeKind::Add: {
        const auto& kids = std::get<node::Add>(n).children;
        if (kids.empty()) return out;
        if (kids.size() != 1) return std::nullopt;
        ExprId c = kids[0];
        if (pool.kind(c) == NodeKind::Rational) return std::nullopt;
        // Integer, Mul and other terms print their sign in front of their text,
        // exactly as the nodes print on their own.
        id = c;
        continue;
      }
      case NodeKind::Pow: {
        // The Unicode printer drops an exponent of 1, so such a power reads exactly like its base
        // unless the base needs parentheses.
        if (style != ChainStyle::Unicode) return std::nullopt;
        const auto& p = std::get<node::Pow>(n);
        auto m = integer_node_i64(pool, p.exp);
        if (!m || *m != 1 || power_base_needs_wrap(pool, p.base)) return std::nullopt;
        id = p.base;
        continue;
      }
      case NodeKind::Predicate: {
        const auto& p = std::get<node::Predicate>(n);
        if (p.kind == PredicateKind::Not || p.kind == PredicateKind::True || p.kind == PredicateKind::False)
          return std::nullopt;
        if (p.args.empty()) return out;
        if (p.args.size() != 1) return std::nullopt;
        id = p.args[0];
        continue;
      }
      default: return std::nullopt;
    }
  }
}

}  // namespace quorvane::display_detail
