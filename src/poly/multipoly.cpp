#include "poly/multipoly.hpp"

#include <limits>

#include "base/internal_error.hpp"
#include "budget/budget.hpp"
#include "poly/mpoly_flint.hpp"
#include "poly/size_checks.hpp"
#include "poly/size_limits.hpp"

namespace quorvane {

namespace {

void require_same_vars(const MultiPoly& a, const MultiPoly& b) {
  if (a.vars != b.vars) fatal("MultiPoly arithmetic requires both operands to share the same variable list");
}

void add_into(TermMap& m, const ExpVec& v, const mpz_class& c) {
  auto [it, inserted] = m.try_emplace(v, c);
  if (!inserted) {
    it->second += c;
    if (it->second == 0) m.erase(it);
  }
}

// Below this many term products converting to FLINT and back costs more than it saves.
constexpr double kFlintProductTerms = 256;

std::vector<uint64_t> top_degrees(const TermMap& m) {
  std::vector<uint64_t> top;
  for (const auto& [v, c] : m) {
    if (top.size() < v.size()) top.resize(v.size(), 0);
    for (size_t i = 0; i < v.size(); ++i) top[i] = std::max<uint64_t>(top[i], v[i]);
  }
  return top;
}

}  // namespace

bool exponent_sums_fit(const TermMap& a, const TermMap& b) {
  const auto da = top_degrees(a), db = top_degrees(b);
  for (size_t i = 0; i < std::min(da.size(), db.size()); ++i)
    if (da[i] + db[i] > std::numeric_limits<uint32_t>::max()) return false;
  return true;
}

uint64_t max_coefficient_bits(const TermMap& m) {
  uint64_t top = 0;
  for (const auto& [v, c] : m) top = std::max<uint64_t>(top, mpz_sizeinbase(c.get_mpz_t(), 2));
  return top;
}

double dense_power_terms(const TermMap& m, uint64_t e) {
  double n = 1;
  for (uint64_t d : top_degrees(m)) n *= double(d) * double(e) + 1;
  return n;
}

// The smaller map's nodes are spliced into the larger one: no term is copied.
TermMap add_term_maps(TermMap a, TermMap b) {
  if (a.size() < b.size()) std::swap(a, b);
  while (!b.empty()) {
    budget_poll();
    auto moved = a.insert(b.extract(b.begin()));
    if (moved.inserted) continue;
    moved.position->second += moved.node.mapped();
    if (moved.position->second == 0) a.erase(moved.position);
  }
  return a;
}

std::optional<TermMap> try_mul_term_maps(const TermMap& a, const TermMap& b) {
  const auto is_one = [](const TermMap& m) { return m.size() == 1 && m.begin()->first.empty() && m.begin()->second == 1; };
  if (is_one(a)) return b;
  if (is_one(b)) return a;
  if (!exponent_sums_fit(a, b)) return std::nullopt;
  if (double(a.size()) * double(b.size()) >= kFlintProductTerms) return flint_mul_term_maps(a, b);
  TermMap out;
  for (const auto& [u, c] : a) {
    budget_poll();
    for (const auto& [v, d] : b) {
      mpz_class cd = c * d;
      if (cd == 0) continue;
      ExpVec w(std::max(u.size(), v.size()), 0);
      for (size_t i = 0; i < w.size(); ++i) w[i] = (i < u.size() ? u[i] : 0) + (i < v.size() ? v[i] : 0);
      while (!w.empty() && w.back() == 0) w.pop_back();
      add_into(out, w, cd);
    }
  }
  return out;
}

std::expected<TermMap, ConversionErrorKind> checked_mul_term_maps(const TermMap& a, const TermMap& b) {
  using Err = ConversionErrorKind;
  if (a.empty() || b.empty()) return TermMap{};
  if (!exponent_sums_fit(a, b)) return std::unexpected(Err{Err::ExponentTooLarge, {}});
  if (!term_maps_product_fits(a, b)) return std::unexpected(Err{Err::ResultTooLarge, {}});
  return mul_term_maps(a, b);
}

std::expected<TermMap, ConversionErrorKind> checked_pow_term_map(const TermMap& m, uint32_t n) {
  if (n == 0) return TermMap{{ExpVec{}, mpz_class(1)}};
  if (!power_size_ok(max_coefficient_bits(m), m.size(), n, dense_power_terms(m, n)))
    return std::unexpected(ConversionErrorKind{ConversionErrorKind::ResultTooLarge, {}});
  if (n == 1) return m;
  auto r = checked_pow_term_map(m, n / 2);
  if (!r) return r;
  auto sq = checked_mul_term_maps(*r, *r);
  if (!sq || n % 2 == 0) return sq;
  return checked_mul_term_maps(*sq, m);
}

std::optional<TermMap> try_pow_term_map(const TermMap& m, uint32_t n) {
  auto r = checked_pow_term_map(m, n);
  if (!r) return std::nullopt;
  return std::move(*r);
}

TermMap mul_term_maps(const TermMap& a, const TermMap& b) {
  auto r = try_mul_term_maps(a, b);
  if (!r) fatal("MultiPoly: exponent beyond 2^32 - 1 in a product");
  return std::move(*r);
}

TermMap pow_term_map(const TermMap& m, uint32_t n) {
  auto r = try_pow_term_map(m, n);
  if (!r) fatal("MultiPoly: power beyond the exponent or size limits");
  return std::move(*r);
}

MultiPoly MultiPoly::from_constant(std::vector<ExprId> vars, int64_t c) {
  return from_integer(std::move(vars), mpz_class(BigInt::from_i64(c).inner));
}

MultiPoly MultiPoly::from_integer(std::vector<ExprId> vars, const mpz_class& c) {
  MultiPoly p{std::move(vars), {}};
  if (c != 0) p.terms.emplace(ExpVec{}, c);
  return p;
}

bool MultiPoly::is_one() const {
  if (terms.size() != 1) return false;
  const auto& [v, c] = *terms.begin();
  for (uint32_t e : v)
    if (e != 0) return false;
  return c == 1;
}

mpz_class MultiPoly::integer_content() const {
  mpz_class g = 0;
  for (const auto& [v, c] : terms) mpz_gcd(g.get_mpz_t(), g.get_mpz_t(), c.get_mpz_t());
  return g;
}

MultiPoly MultiPoly::primitive_part() const {
  MultiPoly out{vars, terms};
  mpz_class g = integer_content();
  if (g == 0) return out;
  for (auto& [v, c] : out.terms) mpz_divexact(c.get_mpz_t(), c.get_mpz_t(), g.get_mpz_t());
  return out;
}

MultiPoly MultiPoly::neg(MultiPoly p) {
  for (auto& [v, c] : p.terms) mpz_neg(c.get_mpz_t(), c.get_mpz_t());
  return p;
}

MultiPoly MultiPoly::add(MultiPoly a, MultiPoly b) {
  require_same_vars(a, b);
  a.terms = add_term_maps(std::move(a.terms), std::move(b.terms));
  return a;
}

MultiPoly MultiPoly::sub(MultiPoly a, MultiPoly b) {
  require_same_vars(a, b);
  return add(std::move(a), neg(std::move(b)));
}

MultiPoly MultiPoly::mul(MultiPoly a, MultiPoly b) {
  require_same_vars(a, b);
  return MultiPoly{std::move(a.vars), mul_term_maps(a.terms, b.terms)};
}

ExprId MultiPoly::to_expr(ExprPool& pool) const {
  if (terms.empty()) return pool.integer_i64(0);
  std::vector<ExprId> out;
  for (const auto& [v, c] : terms) {
    budget_poll();
    std::vector<ExprId> factors;
    if (c != 1) factors.push_back(pool.integer(BigInt(c)));
    for (size_t i = 0; i < v.size() && i < vars.size(); ++i) {
      if (v[i] == 0) continue;
      if (v[i] == 1) {
        factors.push_back(vars[i]);
      } else {
        ExprId e = pool.integer_i64(v[i]);
        factors.push_back(pool.pow(vars[i], e));
      }
    }
    if (factors.empty()) {
      out.push_back(pool.integer_i64(1));
    } else if (factors.size() == 1) {
      out.push_back(factors.front());
    } else {
      out.push_back(pool.mul(std::move(factors)));
    }
  }
  if (out.size() == 1) return out.front();
  return pool.add(std::move(out));
}

namespace {

template <class NameOf>
std::string print(const TermMap& terms, NameOf name_of) {
  if (terms.empty()) return "0";
  std::string s;
  bool first = true;
  for (const auto& [v, c] : terms) {
    if (first) {
      if (c < 0) s += "-";
    } else {
      s += c < 0 ? " - " : " + ";
    }
    first = false;
    mpz_class mag = abs(c);
    bool constant = true;
    for (uint32_t e : v) constant = constant && e == 0;
    if (mag != 1 || constant) s += mag.get_str();
    for (size_t i = 0; i < v.size(); ++i) {
      if (v[i] == 0) continue;
      s += name_of(i);
      if (v[i] != 1) {
        s += '^';
        s += std::to_string(v[i]);
      }
    }
  }
  return s;
}

}  // namespace

namespace {

std::string generic_name(size_t i) {
  std::string s(1, 'x');
  s += std::to_string(i);
  return s;
}

}  // namespace

std::string MultiPoly::fmt() const { return print(terms, generic_name); }

std::string MultiPoly::fmt_named(const ExprPool& pool) const {
  return print(terms, [&](size_t i) {
    if (i < vars.size() && pool.kind(vars[i]) == NodeKind::Symbol)
      return std::get<node::Symbol>(pool.node(vars[i])).name;
    return generic_name(i);
  });
}

std::optional<FmpzPoly> MultiPoly::to_fmpz_poly() const {
  for (const auto& [v, c] : terms)
    if (v.size() > 1) return std::nullopt;
  // A degree this large has no dense image that could be allocated.
  if (!terms.empty()) {
    const ExpVec& top = terms.rbegin()->first;
    if (!top.empty() && top[0] >= kMaxDenseLength) return std::nullopt;
  }
  FmpzPoly out;
  for (const auto& [v, c] : terms) out.set_coeff(v.empty() ? 0 : v[0], c);
  return out;
}

MultiPoly MultiPoly::from_fmpz_poly(const FmpzPoly& p, std::vector<ExprId> vars) {
  MultiPoly out{std::move(vars), {}};
  const int64_t n = p.length();
  for (int64_t i = 0; i < n; ++i) {
    mpz_class c = integer_from_fmpz(fmpz_poly_get_coeff_ptr(p.get(), slong(i)));
    if (c == 0) continue;
    out.terms.emplace(i == 0 ? ExpVec{} : ExpVec{uint32_t(i)}, std::move(c));
  }
  return out;
}

}  // namespace quorvane
