/*
 * Implements exact arithmetic on sparse polynomials, held as a map from exponent vector to
 * rational coefficient, and on fractions of two such polynomials. Results carry no zero
 * coefficients, which is what lets an empty map stand for zero. Powers are built on mul,
 * substitution on pow, mul and add, and shifts on substitution, so a limit hit in mul travels up
 * to the caller as an empty optional. Operands of one operation are expected to share the same
 * variable count.
 */
#include "multisum/md_poly.hpp"

#include "base/internal_error.hpp"
#include "budget/budget.hpp"

namespace quorvane::multisum {

namespace {

// Sums can cancel to zero, and is_zero and as_constant look at the number of stored terms, so a
// zero left in the map would make them answer wrongly.
void drop_zeros(MdPoly& p) { std::erase_if(p.terms, [](const auto& t) { return t.second == 0; }); }

constexpr size_t kMaxProductPairs = size_t(1) << 22;

// A zero polynomial has no key and so does not record its variable count; callers deal with that
// case before they use this value.
size_t nvars_of(const MdPoly& p) { return p.terms.empty() ? 0 : p.terms.begin()->first.size(); }

ExprId number(ExprPool& pool, const mpq_class& q) { return pool.from_rational(q); }

}  // namespace

MdPoly MdPoly::constant(const mpq_class& q, size_t nvars) {
  MdPoly p;
  if (q != 0) p.terms.emplace(MdExponents(nvars, 0), q);
  return p;
}

MdPoly MdPoly::variable(size_t i, size_t nvars) {
  if (i >= nvars) throw InternalError("MdPoly::variable: index past the variable count");
  MdExponents e(nvars, 0);
  e[i] = 1;
  MdPoly p;
  p.terms.emplace(std::move(e), mpq_class(1));
  return p;
}

MdPoly MdPoly::add(const MdPoly& p, const MdPoly& q) {
  MdPoly out = p;
  for (const auto& [e, c] : q.terms) out.terms[e] += c;
  drop_zeros(out);
  return out;
}

MdPoly MdPoly::neg(const MdPoly& p) {
  MdPoly out = p;
  for (auto& [e, c] : out.terms) c = -c;
  return out;
}

std::optional<MdPoly> MdPoly::mul(const MdPoly& p, const MdPoly& q) {
  MdPoly out;
  if (p.is_zero() || q.is_zero()) return out;
  // The work of a product is capped before it starts: nested powers of a
  // polynomial would otherwise grow without bound.
  if (p.terms.size() * q.terms.size() > kMaxProductPairs) return std::nullopt;
  for (const auto& [e, c] : p.terms) {
    budget_poll();
    for (const auto& [f, d] : q.terms) {
      MdExponents k(e.size());
      for (size_t i = 0; i < e.size(); ++i) {
        // The sum is formed in 64 bits so that two 32-bit exponents cannot wrap before the limit
        // is tested.
        const uint64_t s = uint64_t(e[i]) + (i < f.size() ? f[i] : 0);
        if (s > kMaxMdExponent) return std::nullopt;
        k[i] = uint32_t(s);
      }
      out.terms[k] += c * d;
    }
  }
  drop_zeros(out);
  return out;
}

MdPoly MdPoly::scale(const MdPoly& p, const mpq_class& c) {
  if (c == 0) return MdPoly{};
  MdPoly out = p;
  for (auto& [e, v] : out.terms) v *= c;
  return out;
}

std::optional<MdPoly> MdPoly::pow(const MdPoly& p, uint32_t k) {
  // A zero base gives zero for every k, 0 included, so callers that need the 0th power to be 1
  // settle that case themselves.
  if (p.is_zero()) return MdPoly{};
  MdPoly result = constant(1, nvars_of(p));
  MdPoly base = p;
  // Square-and-multiply: for k = 5 the result becomes p, the base goes to p² and p⁴, and the
  // result ends as p⁴·p. Leaving before the next squaring matters, because forming the unneeded p⁸
  // could hit a limit and fail a power that fits.
  while (true) {
    budget_poll();
    if (k & 1) {
      auto r = mul(result, base);
      if (!r) return std::nullopt;
      result = std::move(*r);
    }
    k >>= 1;
    if (!k) break;
    auto b = mul(base, base);
    if (!b) return std::nullopt;
    base = std::move(*b);
  }
  return result;
}

std::optional<MdPoly> MdPoly::substitute(const MdPoly& p, size_t i, const MdPoly& q) {
  if (p.is_zero()) return MdPoly{};
  const size_t n = nvars_of(p);
  // The 0th power is seeded as 1 so that terms free of variable i survive when q is zero: x + 3 at
  // x = 0 must give 3. Other powers of q are computed once and shared by the terms that need them.
  std::map<uint32_t, MdPoly> powers{{0, constant(1, n)}};
  MdPoly out;
  for (const auto& [e, c] : p.terms) {
    if (i >= e.size()) throw InternalError("MdPoly::substitute: index past the variable count");
    const uint32_t k = e[i];
    auto it = powers.find(k);
    if (it == powers.end()) {
      auto pk = pow(q, k);
      if (!pk) return std::nullopt;
      it = powers.emplace(k, std::move(*pk)).first;
    }
    // The power of variable i is taken out of the key and replaced by q^k. Exponents are read from
    // p alone, so q may itself contain variable i, as it does in shift.
    MdExponents rest = e;
    rest[i] = 0;
    MdPoly mono;
    mono.terms.emplace(std::move(rest), c);
    auto term = mul(mono, it->second);
    if (!term) return std::nullopt;
    out = add(out, *term);
  }
  return out;
}

std::optional<MdPoly> MdPoly::shift(const MdPoly& p, size_t i, int64_t s) {
  if (s == 0 || p.is_zero()) return p;
  const size_t n = nvars_of(p);
  // Shifting replaces x_i by x_i + s, so x² + x with s = 1 becomes (x + 1)² + (x + 1) = x² + 3x +
  // 2.
  const MdPoly q = add(variable(i, n), constant(mpq_class(mpz_class(static_cast<long>(s))), n));
  return substitute(p, i, q);
}

std::optional<mpq_class> MdPoly::as_constant() const {
  // Zero yields 0 rather than an empty result, so an absent value means that some variable occurs.
  if (terms.empty()) return mpq_class(0);
  if (terms.size() != 1) return std::nullopt;
  for (uint32_t x : terms.begin()->first)
    if (x != 0) return std::nullopt;
  return terms.begin()->second;
}

bool MdPoly::depends_on(size_t i) const {
  for (const auto& [e, c] : terms)
    if (i < e.size() && e[i] != 0) return true;
  return false;
}

ExprId MdPoly::to_expr(ExprPool& pool, ExprId first, const std::vector<ExprId>& rest) const {
  if (terms.empty()) return pool.integer_i32(0);
  std::vector<ExprId> out;
  for (const auto& [e, c] : terms) {
    if (e.empty() || rest.size() + 1 > e.size()) throw InternalError("MdPoly::to_expr: variable list longer than the keys");
    bool nonconstant = false;
    for (uint32_t x : e) nonconstant = nonconstant || x != 0;
    std::vector<ExprId> factors;
    // A coefficient of 1 is left out unless the term has no variable; without that exception the
    // constant term 1 would have no factors at all.
    if (!(c == 1 && nonconstant)) factors.push_back(number(pool, c));
    for (size_t i = 0; i <= rest.size(); ++i) {
      if (e[i] == 0) continue;
      const ExprId v = i == 0 ? first : rest[i - 1];
      if (e[i] == 1) {
        factors.push_back(v);
      } else {
        const ExprId k = pool.integer_i64(e[i]);
        factors.push_back(pool.intern(node::Pow{v, k}));
      }
    }
    out.push_back(factors.size() == 1 ? factors[0] : pool.mul(std::move(factors)));
  }
  return out.size() == 1 ? out[0] : pool.add(std::move(out));
}

MdRatFunc MdRatFunc::from_constant(const mpq_class& q, size_t nvars) {
  return {MdPoly::constant(q, nvars), MdPoly::constant(1, nvars)};
}

std::optional<MdRatFunc> MdRatFunc::add(const MdRatFunc& x, const MdRatFunc& y) {
  // Cross-multiplies without looking for common factors, so 1/x + 1/x becomes 2x/x². Degrees
  // therefore grow with each addition.
  auto ad = MdPoly::mul(x.num, y.den), cb = MdPoly::mul(y.num, x.den), bd = MdPoly::mul(x.den, y.den);
  if (!ad || !cb || !bd) return std::nullopt;
  return MdRatFunc{MdPoly::add(*ad, *cb), std::move(*bd)};
}

std::optional<MdRatFunc> MdRatFunc::sub(const MdRatFunc& x, const MdRatFunc& y) {
  return add(x, MdRatFunc{MdPoly::neg(y.num), y.den});
}

std::optional<MdRatFunc> MdRatFunc::recip(const MdRatFunc& x) {
  if (x.num.is_zero()) return std::nullopt;
  return MdRatFunc{x.den, x.num};
}

std::optional<MdRatFunc> MdRatFunc::div(const MdRatFunc& x, const MdRatFunc& y) {
  auto r = recip(y);
  if (!r) return std::nullopt;
  auto n = MdPoly::mul(x.num, r->num), d = MdPoly::mul(x.den, r->den);
  if (!n || !d) return std::nullopt;
  return MdRatFunc{std::move(*n), std::move(*d)};
}

std::optional<MdRatFunc> MdRatFunc::pow(const MdRatFunc& x, int32_t k) {
  if (k == 0) {
    // With k = 0 the result is 1 even for a zero fraction; the variable count comes from whichever
    // part is nonzero.
    const size_t n = !x.num.is_zero() ? nvars_of(x.num) : (!x.den.is_zero() ? nvars_of(x.den) : 1);
    return one(n);
  }
  MdRatFunc base = x;
  uint32_t e = uint32_t(k);
  if (k < 0) {
    auto r = recip(x);
    if (!r) return std::nullopt;
    base = std::move(*r);
    // Widening before the negation keeps the smallest 32-bit value from overflowing.
    e = uint32_t(-int64_t(k));
  }
  auto n = MdPoly::pow(base.num, e), d = MdPoly::pow(base.den, e);
  if (!n || !d) return std::nullopt;
  return MdRatFunc{std::move(*n), std::move(*d)};
}

std::optional<bool> MdRatFunc::equals(const MdRatFunc& x, const MdRatFunc& y) {
  // Compares x.num·y.den with y.num·x.den, so unreduced forms match: 2x/x² equals 2/x because 2x·x
  // - 2·x² is zero. An empty result means the products were too large to decide.
  auto ad = MdPoly::mul(x.num, y.den), cb = MdPoly::mul(y.num, x.den);
  if (!ad || !cb) return std::nullopt;
  return MdPoly::add(*ad, MdPoly::neg(*cb)).is_zero();
}

ExprId MdRatFunc::to_expr(ExprPool& pool, ExprId first, const std::vector<ExprId>& rest) const {
  const ExprId n = num.to_expr(pool, first, rest);
  if (auto c = den.as_constant(); c && *c == 1 && !den.is_zero()) return n;
  const ExprId d = den.to_expr(pool, first, rest);
  const ExprId m1 = pool.integer_i32(-1);
  const ExprId inv = pool.intern(node::Pow{d, m1});
  return pool.mul({n, inv});
}

}  // namespace quorvane::multisum
