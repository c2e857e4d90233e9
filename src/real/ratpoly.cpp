/*
 * Does exact arithmetic on sparse polynomials with rational coefficients and converts them from
 * and to expressions. The operations build their results through add_term, which merges equal
 * monomials and removes those that cancel, so the zero polynomial is an empty map. from_expr first
 * asks for a size estimate and may throw, then convert works upwards from the leaves and checks
 * degrees before it multiplies. to_text and to_expr walk the same map from its end, so both give
 * terms in the same order.
 */
#include "real/ratpoly.hpp"

#include "errors/size_limit_error.hpp"
#include "poly/size_estimate.hpp"
#include "budget/budget.hpp"

namespace quorvane::real {

std::string rational_text(const mpq_class& q) { return q.get_str(); }

// A zero constant yields no terms, because add_term ignores it.
RatPoly RatPoly::constant(size_t n, const mpq_class& c) {
  RatPoly p{n, {}};
  add_term(p.terms, Exponents(n, 0), c);
  return p;
}

RatPoly RatPoly::monomial(size_t n, Exponents e, const mpq_class& c) {
  RatPoly p{n, {}};
  add_term(p.terms, e, c);
  return p;
}

RatPoly RatPoly::sum_of_var_squares(size_t n) {
  RatPoly p{n, {}};
  for (size_t i = 0; i < n; ++i) {
    Exponents e(n, 0);
    e[i] = 2;
    add_term(p.terms, e, 1);
  }
  return p;
}

// Keeps the rule that no stored coefficient is zero; as_constant and the tests for an empty map
// depend on it. Code that writes to terms directly has to keep it too.
void RatPoly::add_term(std::map<Exponents, mpq_class>& m, const Exponents& e, const mpq_class& c) {
  if (c == 0) return;
  auto it = m.find(e);
  if (it == m.end()) {
    m.emplace(e, c);
    return;
  }
  it->second += c;
  if (it->second == 0) m.erase(it);
}

RatPoly RatPoly::add(const RatPoly& a, const RatPoly& b) {
  RatPoly r = a;
  for (const auto& [e, c] : b.terms) add_term(r.terms, e, c);
  return r;
}

RatPoly RatPoly::sub(const RatPoly& a, const RatPoly& b) {
  RatPoly r = a;
  for (const auto& [e, c] : b.terms) add_term(r.terms, e, -c);
  return r;
}

// The result takes its variable count from a. Exponent vectors of unequal length are read as if
// padded with zeros, and the product's vector has the longer length.
RatPoly RatPoly::mul(const RatPoly& a, const RatPoly& b) {
  RatPoly r{a.nvars, {}};
  for (const auto& [ea, ca] : a.terms) {
    budget_poll();
    for (const auto& [eb, cb] : b.terms) {
      Exponents e(std::max(ea.size(), eb.size()), 0);
      for (size_t i = 0; i < e.size(); ++i) e[i] = (i < ea.size() ? ea[i] : 0) + (i < eb.size() ? eb[i] : 0);
      add_term(r.terms, e, ca * cb);
    }
  }
  return r;
}

// Multiplies k times, so the cost grows with k and callers should bound it first. For k = 0 the
// result is 1, even when a is zero.
RatPoly RatPoly::pow(const RatPoly& a, uint32_t k) {
  RatPoly r = constant(a.nvars, 1);
  for (uint32_t i = 0; i < k; ++i) r = mul(r, a);
  return r;
}

// Scaling by zero gives the empty map, since add_term drops each product.
RatPoly RatPoly::scaled(const mpq_class& c) const {
  RatPoly r{nvars, {}};
  for (const auto& [e, v] : terms) add_term(r.terms, e, v * c);
  return r;
}

// Distinguishes the constant zero, returned as 0, from a polynomial that is not constant, returned
// as nullopt.
std::optional<mpq_class> RatPoly::as_constant() const {
  if (terms.empty()) return mpq_class(0);
  if (terms.size() != 1) return std::nullopt;
  for (uint32_t x : terms.begin()->first)
    if (x != 0) return std::nullopt;
  return terms.begin()->second;
}

// Zero and non-zero constants both give 0. The sums are held in 64 bits so that adding many
// exponents does not wrap before the maximum is taken.
uint32_t RatPoly::total_degree() const {
  uint64_t best = 0;
  for (const auto& [e, c] : terms) {
    uint64_t s = 0;
    for (uint32_t x : e) s += x;
    best = std::max(best, s);
  }
  return uint32_t(best);
}

mpq_class RatPoly::coeff(const Exponents& e) const {
  auto it = terms.find(e);
  return it == terms.end() ? mpq_class(0) : it->second;
}

// Powers are formed by repeated multiplication. A point with too few coordinates makes at() throw
// as soon as a term uses a missing one.
mpq_class RatPoly::eval(const std::vector<mpq_class>& point) const {
  mpq_class sum = 0;
  for (const auto& [e, c] : terms) {
    mpq_class t = c;
    for (size_t i = 0; i < e.size(); ++i)
      for (uint32_t k = 0; k < e[i]; ++k) t *= point.at(i);
    sum += t;
  }
  return sum;
}

std::string RatPoly::to_text(const std::vector<std::string>& names) const {
  if (terms.empty()) return "0";
  std::string out;
  // The map is sorted by exponent vector, so going backwards puts the highest power of the first
  // variable in front.
  for (auto it = terms.rbegin(); it != terms.rend(); ++it) {
    const auto& [e, c] = *it;
    bool constant_term = true;
    for (uint32_t x : e)
      if (x) constant_term = false;
    std::string piece;
    // A coefficient of 1 is left out unless the term has no variables. Signs stay with the
    // coefficient, so 3x^2 - 1 prints as 3*x^2 + -1.
    if (constant_term || c != 1) piece = rational_text(c);
    std::string vars;
    for (size_t i = 0; i < e.size(); ++i) {
      if (e[i] == 0) continue;
      if (!vars.empty()) vars += "*";
      vars += names.at(i);
      if (e[i] > 1) vars += "^" + std::to_string(e[i]);
    }
    if (!vars.empty()) piece = piece.empty() ? vars : piece + "*" + vars;
    if (!out.empty()) out += " + ";
    out += piece;
  }
  return out;
}

ExprId RatPoly::to_expr(const std::vector<ExprId>& ids, ExprPool& pool) const {
  if (terms.empty()) return pool.integer_i32(0);
  std::vector<ExprId> sum;
  for (auto it = terms.rbegin(); it != terms.rend(); ++it) {
    const auto& [e, c] = *it;
    bool constant_term = true;
    for (uint32_t x : e)
      if (x) constant_term = false;
    std::vector<ExprId> f;
    // The constant term needs its coefficient even when that is 1; otherwise f would be empty and
    // there would be no factor to return.
    if (constant_term || c != 1) f.push_back(pool.from_rational(c));
    for (size_t i = 0; i < e.size(); ++i) {
      if (e[i] == 0) continue;
      f.push_back(e[i] == 1 ? ids.at(i) : pool.pow(ids.at(i), pool.integer_i64(e[i])));
    }
    // A single factor stands alone, so no product node with one child is made; the sum below is
    // treated the same way.
    sum.push_back(f.size() == 1 ? f[0] : pool.mul(f));
  }
  return sum.size() == 1 ? sum[0] : pool.add(sum);
}

namespace {

using Conv = std::expected<RatPoly, std::string>;

const char* kind_word(NodeKind k) {
  switch (k) {
    case NodeKind::Func: return "function application";
    case NodeKind::Piecewise: return "piecewise";
    case NodeKind::Predicate: return "predicate";
    case NodeKind::Forall:
    case NodeKind::Exists: return "quantifier";
    case NodeKind::BigO: return "big-O";
    case NodeKind::RootSum: return "root sum";
    default: return "unsupported";
  }
}

const char* kTooLarge = "the polynomial's degree passes the supported cap of 256";

// n is the length of the exponent vectors and must be at least vars.size(), because a symbol's
// position in vars is used as its slot. Extra slots keep exponent zero. Errors come back as text
// and stop the conversion at the first one met.
Conv convert(ExprId id, const std::vector<ExprId>& vars, size_t n, const ExprPool& pool, int depth) {
  budget_poll();
  if (depth > 4096) return std::unexpected(std::string(kTooLarge));
  const ExprData& d = pool.node(id);
  switch (kind_of(d)) {
    case NodeKind::Symbol:
      for (size_t j = 0; j < vars.size(); ++j)
        if (vars[j] == id) {
          Exponents e(n, 0);
          e[j] = 1;
          return RatPoly::monomial(n, e, 1);
        }
      return std::unexpected("symbol `" + std::get<node::Symbol>(d).name +
                             "` is not among the declared variables; pass it in `vars` or eliminate it first");
    case NodeKind::Integer: return RatPoly::constant(n, mpq_class(std::get<node::Integer>(d).value.inner));
    case NodeKind::Rational: return RatPoly::constant(n, std::get<node::Rational>(d).value.inner);
    case NodeKind::Float:
      return std::unexpected(
          std::string("floating-point coefficients are not exact; rationalize them before certifying positivity"));
    case NodeKind::Add: {
      RatPoly acc{n, {}};
      for (ExprId c : std::get<node::Add>(d).children) {
        auto r = convert(c, vars, n, pool, depth + 1);
        if (!r) return r;
        acc = RatPoly::add(acc, *r);
      }
      return acc;
    }
    case NodeKind::Mul: {
      RatPoly acc = RatPoly::constant(n, 1);
      for (ExprId c : std::get<node::Mul>(d).children) {
        auto r = convert(c, vars, n, pool, depth + 1);
        if (!r) return r;
        // The degree of a product of non-zero polynomials is the sum of their degrees, so the cap
        // can be tested before the terms are multiplied out.
        if (uint64_t(acc.total_degree()) + r->total_degree() > kMaxRatPolyDegree)
          return std::unexpected(std::string(kTooLarge));
        acc = RatPoly::mul(acc, *r);
      }
      return acc;
    }
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(d);
      const auto* k = std::get_if<node::Integer>(&pool.node(p.exp));
      // The range test comes before get_si, so the value fits in a long even where that has 32
      // bits, and -e below stays in range for the allowed exponents.
      if (!k || k->value.inner > INT32_MAX || k->value.inner < INT32_MIN)
        return std::unexpected(std::string("only integer exponents are supported in positivity certificates"));
      const long e = k->value.inner.get_si();
      auto b = convert(p.base, vars, n, pool, depth + 1);
      if (!b) return b;
      if (e >= 0) {
        // Multiplied in 64 bits: a base of degree 3 with exponent 100 is tested as degree 300
        // without being expanded.
        if (uint64_t(b->total_degree()) * uint64_t(e) > kMaxRatPolyDegree)
          return std::unexpected(std::string(kTooLarge));
        // A constant base has degree zero and passes the test above with every exponent, so the
        // exponent itself is limited here to bound the size of the number.
        if (b->total_degree() == 0 && e > int64_t(kMaxRatPolyDegree) * 4)
          return std::unexpected(std::string(kTooLarge));
        return RatPoly::pow(*b, uint32_t(e));
      }
      auto c = b->as_constant();
      if (!c)
        return std::unexpected(std::string(
            "a negative exponent is only polynomial when its base is constant; clear the denominator first (multiply through)"));
      // Has to precede the loop below, since GMP does not return from a division by zero in the
      // normal way.
      if (*c == 0) return std::unexpected(std::string("division by zero in the target polynomial"));
      if (-int64_t(e) > int64_t(kMaxRatPolyDegree) * 4) return std::unexpected(std::string(kTooLarge));
      mpq_class v = 1;
      // Divides 1 by the base |e| times: for (2/3)^-2, v goes from 1 to 3/2 to 9/4.
      for (long i = 0; i < -e; ++i) v /= *c;
      return RatPoly::constant(n, v);
    }
    default:
      return std::unexpected(std::string("expression is not polynomial (node: ") + kind_word(kind_of(d)) + ")");
  }
}

}  // namespace

// A refusal for size is thrown as SizeLimitError, while the other problems come back as text in
// the result. Refusals of another kind are passed over here, and convert then reports what it
// finds in its own words.
std::expected<RatPoly, std::string> RatPoly::from_expr(ExprId expr, const std::vector<ExprId>& vars, size_t n,
                                                      const ExprPool& pool) {
  // The conversion multiplies out what the graph shares. Degrees it caps
  // itself, before any product, with its own error.
  if (auto why = graph_expansion_refusal(pool, expr, vars, true, kMaxSearchExpansionBits);
      why && why->variant == ConversionErrorKind::ResultTooLarge)
    throw errors::SizeLimitError(why->message());
  return convert(expr, vars, n, pool, 0);
}

}  // namespace quorvane::real
