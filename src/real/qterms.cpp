/*
 * Expands expressions into maps from exponent vectors to rational coefficients. to_qterms first
 * refuses what the size estimate finds too large, then Converter walks the expression and combines
 * the results of the children through qterms_add, qterms_mul and power. Zero coefficients are not
 * stored, so the zero polynomial is the empty map, and several tests rely on that. cleared is the
 * way out to integer polynomials, where exponent vectors lose the fixed length they have here.
 */
#include "real/qterms.hpp"

#include <absl/container/flat_hash_map.h>

#include "budget/budget.hpp"
#include "poly/size_estimate.hpp"

namespace quorvane::real {

namespace {

using Result = std::expected<QTerms, ConversionErrorKind>;

ConversionErrorKind err(ConversionErrorKind::Variant v, std::string name = {}) { return {v, std::move(name)}; }

QTerms constant(size_t n, const mpq_class& c) {
  QTerms t;
  if (c != 0) t.emplace(std::vector<uint32_t>(n, 0), c);
  return t;
}

QTerms constant_terms(size_t n, const mpq_class& c) { return constant(n, c); }

// Repeated squaring: for e = 5 (binary 101), acc takes b, b becomes b^2 and then b^4, and acc
// takes b^4. An exponent of zero gives 1 for every base, zero included.
Result power(const QTerms& base, uint64_t e, size_t n) {
  QTerms acc = constant(n, 1);
  QTerms b = base;
  while (e > 0) {
    budget_poll();
    if (e & 1) {
      auto r = qterms_mul(acc, b);
      if (!r) return r;
      acc = std::move(*r);
    }
    e >>= 1;
    // Squaring after the last bit is used would be wasted, and could fail on a cap that the result
    // itself respects.
    if (e > 0) {
      auto r = qterms_mul(b, b);
      if (!r) return r;
      b = std::move(*r);
    }
  }
  return acc;
}

// Each shared node is converted once and a run of equal factors is one power,
// so nested squarings cost what the power they equal costs.
struct Converter {
  const ExprPool& pool;
  const std::vector<ExprId>& vars;
  absl::flat_hash_map<ExprId, QTerms> memo;

  Result run(ExprId id, int depth) {
    // Returned by value: the map may move its entries when it grows during further conversion, so
    // a reference would not last.
    if (auto it = memo.find(id); it != memo.end()) return it->second;
    auto r = convert(id, depth);
    // Failures are not stored, since the first one ends the whole conversion.
    if (r) memo.emplace(id, *r);
    return r;
  }

  Result convert(ExprId id, int depth) {
    budget_poll();
    // Bounds the recursion so that a deeply nested expression ends in an error, not in an
    // exhausted stack.
    if (depth > 4096) return std::unexpected(err(ConversionErrorKind::ResultTooLarge));
    const size_t n = vars.size();
    const ExprData& d = pool.node(id);
    switch (kind_of(d)) {
      case NodeKind::Integer: return constant(n, mpq_class(std::get<node::Integer>(d).value.inner));
      case NodeKind::Rational: return constant(n, std::get<node::Rational>(d).value.inner);
      case NodeKind::Float: return std::unexpected(err(ConversionErrorKind::NonIntegerCoefficient));
      case NodeKind::Symbol: {
        for (size_t i = 0; i < n; ++i)
          if (vars[i] == id) {
            std::vector<uint32_t> e(n, 0);
            e[i] = 1;
            return QTerms{{e, mpq_class(1)}};
          }
        return std::unexpected(err(ConversionErrorKind::UnexpectedSymbol, std::get<node::Symbol>(d).name));
      }
      case NodeKind::Add: {
        QTerms acc;
        for (ExprId c : std::get<node::Add>(d).children) {
          auto r = run(c, depth + 1);
          if (!r) return r;
          acc = qterms_add(acc, *r);
          // Checked after each summand, so a long sum stops as soon as it grows too large.
          if (acc.size() > kMaxTerms) return std::unexpected(err(ConversionErrorKind::ResultTooLarge));
        }
        return acc;
      }
      case NodeKind::Mul: {
        QTerms acc = constant(n, 1);
        const auto& children = std::get<node::Mul>(d).children;
        // Equal factors count as one power only when they are adjacent: x·x·x·y converts x once,
        // cubes it, then multiplies by y.
        for (size_t i = 0; i < children.size();) {
          size_t j = i + 1;
          while (j < children.size() && children[j] == children[i]) ++j;
          auto r = run(children[i], depth + 1);
          // A single factor skips power, and an error from run passes through untouched to the
          // test below.
          if (r && j - i > 1) r = j - i > kMaxDegree ? std::unexpected(err(ConversionErrorKind::ResultTooLarge)) : power(*r, j - i, n);
          i = j;
          if (!r) return r;
          auto m = qterms_mul(acc, *r);
          if (!m) return m;
          acc = std::move(*m);
        }
        return acc;
      }
      case NodeKind::Pow: {
        const auto& p = std::get<node::Pow>(d);
        const ExprData& e = pool.node(p.exp);
        if (kind_of(e) != NodeKind::Integer) return std::unexpected(err(ConversionErrorKind::NonConstantExponent));
        const mpz_class& k = std::get<node::Integer>(e).value.inner;
        // Both ends are checked before the base is converted, and the bound lets get_ui read the
        // exponent later without truncation.
        if (k > UINT32_MAX || k < -mpz_class(UINT32_MAX))
          return std::unexpected(err(ConversionErrorKind::ExponentTooLarge));
        auto b = run(p.base, depth + 1);
        if (!b) return b;
        if (k < 0) {
          // Only a non-zero constant has a polynomial reciprocal.
          const bool constant = b->size() == 1 && b->begin()->first == std::vector<uint32_t>(n, 0);
          if (b->empty()) return std::unexpected(err(ConversionErrorKind::ZeroDenominator));
          if (!constant) return std::unexpected(err(ConversionErrorKind::NegativeExponent));
          if (k < -mpz_class(kMaxDegree)) return std::unexpected(err(ConversionErrorKind::ResultTooLarge));
          // The reciprocal is taken first and then raised to the positive power: 2^-3 becomes
          // (1/2)^3 = 1/8.
          mpq_class inv = 1 / b->begin()->second;
          return power(constant_terms(n, inv), mpz_class(-k).get_ui(), n);
        }
        // Zero to the power zero is read as 1; a higher power of zero stays the empty map.
        if (b->empty()) return k == 0 ? constant(n, 1) : QTerms{};
        if (b->size() == 1 && b->begin()->first == std::vector<uint32_t>(n, 0)) {
          // A constant base: its power is one rational, however large the exponent.
          if (k > kMaxDegree) return std::unexpected(err(ConversionErrorKind::ResultTooLarge));
        } else if (k > kMaxDegree) {
          return std::unexpected(err(ConversionErrorKind::ResultTooLarge));
        }
        return power(*b, k.get_ui(), n);
      }
      case NodeKind::Func:
        return std::unexpected(err(ConversionErrorKind::FunctionInPolynomial, std::get<node::Func>(d).name));
      default: return std::unexpected(err(ConversionErrorKind::FunctionInPolynomial, node_kind_name(kind_of(d))));
    }
  }
};

}  // namespace

std::expected<QTerms, ConversionErrorKind> to_qterms(const ExprPool& pool, ExprId expr,
                                                     const std::vector<ExprId>& vars) {
  // What the products would refuse, read from the shared structure first.
  if (auto why = expansion_refusal(pool, expr, vars, false)) return std::unexpected(*why);
  // The caps in qterms_mul apply to one product at a time; this one looks at the degree bound of
  // the whole expression in each variable before work starts.
  for (double degree : expansion_bound(pool, expr, vars, false).degrees)
    if (degree > double(kMaxDegree)) return std::unexpected(err(ConversionErrorKind::ResultTooLarge));
  return Converter{pool, vars, {}}.run(expr, 0);
}

// Terms that cancel are erased, which keeps the rule that no stored coefficient is zero.
QTerms qterms_add(const QTerms& a, const QTerms& b) {
  QTerms r = a;
  for (const auto& [e, c] : b) {
    auto it = r.find(e);
    if (it == r.end()) {
      r.emplace(e, c);
    } else {
      it->second += c;
      if (it->second == 0) r.erase(it);
    }
  }
  return r;
}

std::expected<QTerms, ConversionErrorKind> qterms_mul(const QTerms& a, const QTerms& b) {
  if (a.empty() || b.empty()) return QTerms{};
  // Limits the work, not the result: 4 · 20000 · 50 allows four million term pairs. It is computed
  // in double so that the product of sizes cannot wrap.
  if (double(a.size()) * double(b.size()) > 4.0 * double(kMaxTerms) * 50.0)
    return std::unexpected(ConversionErrorKind{ConversionErrorKind::ResultTooLarge, {}});
  QTerms r;
  for (const auto& [ea, ca] : a) {
    budget_poll();
    for (const auto& [eb, cb] : b) {
      std::vector<uint32_t> e(ea.size());
      for (size_t i = 0; i < e.size(); ++i) {
        // Added in 64 bits, so the sum is compared with the cap before it is narrowed.
        const uint64_t s = uint64_t(ea[i]) + eb[i];
        if (s > kMaxDegree) return std::unexpected(ConversionErrorKind{ConversionErrorKind::ResultTooLarge, {}});
        e[i] = uint32_t(s);
      }
      auto [it, fresh] = r.emplace(std::move(e), ca * cb);
      if (!fresh) {
        it->second += ca * cb;
        // Without this, (x+1)(x-1) would keep an x term with coefficient zero.
        if (it->second == 0) r.erase(it);
      }
    }
  }
  // Tested at the end because later pairs may cancel terms, so the count part way through can
  // exceed the final one.
  if (r.size() > kMaxTerms) return std::unexpected(ConversionErrorKind{ConversionErrorKind::ResultTooLarge, {}});
  return r;
}

// For x/2 + y/3 the multiplier is 6 and the result is 3x + 2y. The zero polynomial keeps the
// multiplier 1 and gives an empty map.
TermMap cleared(const QTerms& p) {
  mpz_class l = 1;
  for (const auto& [e, c] : p) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), c.get_den_mpz_t());
  TermMap out;
  for (const auto& [e, c] : p) {
    mpz_class v = c.get_num() * (l / c.get_den());
    // The integer form has no trailing zeros in its exponents. All keys have equal length before
    // this, so two different ones cannot become equal by trimming.
    std::vector<uint32_t> ex = e;
    while (!ex.empty() && ex.back() == 0) ex.pop_back();
    out.emplace(std::move(ex), std::move(v));
  }
  return out;
}

}  // namespace quorvane::real
