/*
 * Does exact arithmetic on polynomials stored as ordered maps from exponent vectors to rational
 * coefficients. The map sorts its keys lexicographically whatever monomial order is in use, so
 * leading terms are found by scanning with compare_monomials. Operations return new polynomials
 * and keep zero coefficients out of the map, because is_zero, equality and the leading term rely
 * on that. Products go through exponents_sum, which refuses degrees past 32 bits, and mul and pow
 * also poll the budget. The slot methods rewrite exponent vectors to add, drop or reorder
 * variables.
 */
#include "ideal/gbpoly.hpp"

#include <algorithm>
#include <cctype>
#include <limits>
#include <string>

#include "ideal/term_maps.hpp"
#include "base/internal_error.hpp"

namespace quorvane::ideal {

namespace {
constexpr uint64_t kMaxExponent = std::numeric_limits<uint32_t>::max();
}  // namespace

std::optional<MonomialOrder> parse_monomial_order(std::string_view text) {
  std::string lower(text);
  // std::tolower is undefined for negative values other than EOF, which a plain char can hold,
  // hence the cast.
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "lex") return MonomialOrder::Lex;
  if (lower == "grlex") return MonomialOrder::Grlex;
  if (lower == "grevlex" || lower == "degrevlex") return MonomialOrder::Grevlex;
  return std::nullopt;
}

std::string_view order_name(MonomialOrder order) {
  switch (order) {
    case MonomialOrder::Lex: return "lex";
    case MonomialOrder::Grlex: return "grlex";
    case MonomialOrder::Grevlex: return "grevlex";
  }
  return "lex";
}

uint64_t total_degree(const Exponents& e) {
  uint64_t d = 0;
  for (uint32_t x : e) d += x;
  return d;
}

namespace {
std::strong_ordering lex_compare(const Exponents& a, const Exponents& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return a[i] <=> b[i];
  return a.size() <=> b.size();
}
}  // namespace

// The graded orders compare total degree first and differ only in the tie-break. Grevlex then
// scans from the last slot, and the smaller exponent at the first difference wins: (1, 0, 1) and
// (0, 2, 0) both have degree 2, but the last slots are 1 and 0, so (0, 2, 0) is larger, where
// grlex would pick (1, 0, 1).
std::strong_ordering compare_monomials(MonomialOrder order, const Exponents& a, const Exponents& b) {
  if (order == MonomialOrder::Lex) return lex_compare(a, b);
  if (auto c = total_degree(a) <=> total_degree(b); c != 0) return c;
  if (order == MonomialOrder::Grlex) return lex_compare(a, b);
  const size_t n = std::min(a.size(), b.size());
  for (size_t k = 1; k <= n; ++k) {
    const uint32_t x = a[a.size() - k], y = b[b.size() - k];
    if (x != y) return y <=> x;
  }
  return std::strong_ordering::equal;
}

bool divides(const Exponents& a, const Exponents& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] > b[i]) return false;
  return true;
}

std::optional<Exponents> exponents_sum(const Exponents& a, const Exponents& b) {
  Exponents out(std::min(a.size(), b.size()));
  uint64_t degree = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    // Widened before adding, so the sum itself cannot wrap. The degree has its own limit: (2^31,
    // 0) + (0, 2^31) fits in each slot, yet its degree 2^32 is refused.
    const uint64_t s = uint64_t(a[i]) + b[i];
    degree += s;
    if (s > kMaxExponent || degree > kMaxExponent) return std::nullopt;
    out[i] = uint32_t(s);
  }
  return out;
}

// The slot-wise maximum: (2, 0) and (1, 3) give (2, 3). Slots cannot overflow here, but the total
// degree of the result is not checked against the limit that exponents_sum applies.
Exponents exponents_lcm(const Exponents& a, const Exponents& b) {
  Exponents out(std::min(a.size(), b.size()));
  for (size_t i = 0; i < out.size(); ++i) out[i] = std::max(a[i], b[i]);
  return out;
}

GbPoly GbPoly::from_term(Exponents e, const mpq_class& c) {
  GbPoly p = zero(e.size());
  // A zero coefficient leaves the map empty but still records the slot count, which was read from
  // e before the move.
  if (c != 0) p.terms.emplace(std::move(e), c);
  return p;
}

GbPoly GbPoly::constant(const mpq_class& c, size_t n) { return from_term(Exponents(n, 0), c); }

GbPoly GbPoly::variable(size_t n, size_t i) {
  if (i >= n) fatal("GbPoly::variable: slot out of range");
  Exponents e(n, 0);
  e[i] = 1;
  return monomial(std::move(e));
}

GbPoly GbPoly::add(const GbPoly& a, const GbPoly& b) {
  GbPoly out = a;
  add_term_map(out.terms, b.terms);
  return out;
}

GbPoly GbPoly::scale(const GbPoly& p, const mpq_class& c) {
  GbPoly out = zero(p.n_vars);
  if (c == 0) return out;
  out.terms = p.terms;
  for (auto& [e, v] : out.terms) v *= c;
  return out;
}

GbPoly GbPoly::sub(const GbPoly& a, const GbPoly& b) { return add(a, scale(b, -1)); }

std::expected<GbPoly, GbFailure> GbPoly::mul(const GbPoly& a, const GbPoly& b) {
  // A product of two polynomials of a thousand terms each is a tenth of a
  // second; the budget is asked after every 2^14 term products, so small
  // products (all of an ordinary basis run) never charge it.
  constexpr size_t kProductsPerPoll = size_t(1) << 14;
  size_t since_poll = 0;
  GbPoly out = zero(a.n_vars);
  for (const auto& [ea, ca] : a.terms) {
    if (since_poll += b.terms.size(); since_poll >= kProductsPerPoll) {
      since_poll = 0;
      if (auto r = poll(); !r) return std::unexpected(r.error());
    }
    for (const auto& [eb, cb] : b.terms) {
      auto e = exponents_sum(ea, eb);
      if (!e) return std::unexpected(exponent_overflow());
      // Different pairs can land on the same monomial, so coefficients accumulate and may cancel:
      // in (x + y)(x - y) the two xy products sum to zero. Such entries are erased once at the
      // end, since a later pair could still add to them.
      out.terms[std::move(*e)] += ca * cb;
    }
  }
  std::erase_if(out.terms, [](const auto& t) { return t.second == 0; });
  return out;
}

std::expected<GbPoly, GbFailure> GbPoly::mul_term(const GbPoly& p, const Exponents& e, const mpq_class& c) {
  GbPoly out = zero(p.n_vars);
  if (c == 0) return out;
  for (const auto& [f, d] : p.terms) {
    auto s = exponents_sum(f, e);
    if (!s) return std::unexpected(exponent_overflow());
    // Adding the same e to each key keeps their lexicographic order, so each new key belongs at
    // the end and the hint saves the search. Keys stay distinct and c is non-zero, so nothing has
    // to be combined or erased.
    out.terms.emplace_hint(out.terms.end(), std::move(*s), c * d);
  }
  return out;
}

// Multiplies k times in a row, so k = 0 gives 1 even for the zero polynomial. The budget is polled
// per factor because mul does not poll for small products.
std::expected<GbPoly, GbFailure> GbPoly::pow(const GbPoly& p, uint32_t k) {
  GbPoly out = constant(1, p.n_vars);
  for (uint32_t i = 0; i < k; ++i) {
    if (auto r = poll(); !r) return std::unexpected(r.error());
    auto next = mul(out, p);
    if (!next) return next;
    out = std::move(*next);
  }
  return out;
}

// A linear scan over the terms, so callers that need both monomial and coefficient should take
// them from one call. Null for the zero polynomial.
const std::pair<const Exponents, mpq_class>* GbPoly::leading_term(MonomialOrder order) const {
  const std::pair<const Exponents, mpq_class>* best = nullptr;
  for (const auto& t : terms)
    if (!best || compare_monomials(order, best->first, t.first) != std::strong_ordering::greater) best = &t;
  return best;
}

std::optional<Exponents> GbPoly::leading_monomial(MonomialOrder order) const {
  if (const auto* t = leading_term(order)) return t->first;
  return std::nullopt;
}

std::optional<mpq_class> GbPoly::leading_coefficient(MonomialOrder order) const {
  if (const auto* t = leading_term(order)) return t->second;
  return std::nullopt;
}

GbPoly GbPoly::make_monic(MonomialOrder order) const {
  const auto* t = leading_term(order);
  // Zero has no leading coefficient to divide by and is returned as it is; otherwise 2x + 3
  // becomes x + 3/2.
  if (!t) return *this;
  return scale(*this, 1 / t->second);
}

// Slot k of the result takes the exponent of old slot idx[k], or zero when that slot does not
// exist. A slot left out of idx is forgotten, so distinct terms can merge: with idx = {0}, xy - x
// turns into x - x and the cancelled term is erased.
GbPoly GbPoly::remap_slots(const std::vector<size_t>& idx) const {
  GbPoly out = zero(idx.size());
  for (const auto& [e, c] : terms) {
    Exponents f(idx.size(), 0);
    for (size_t k = 0; k < idx.size(); ++k)
      if (idx[k] < e.size()) f[k] = e[idx[k]];
    out.terms[std::move(f)] += c;
  }
  std::erase_if(out.terms, [](const auto& t) { return t.second == 0; });
  return out;
}

GbPoly GbPoly::prepend_slot() const {
  GbPoly out = zero(n_vars + 1);
  for (const auto& [e, c] : terms) {
    Exponents f;
    f.reserve(e.size() + 1);
    f.push_back(0);
    f.insert(f.end(), e.begin(), e.end());
    out.terms.emplace(std::move(f), c);
  }
  return out;
}

std::expected<GbPoly, GbFailure> GbPoly::mul_first_slot() const {
  if (n_vars == 0) return *this;
  Exponents t(n_vars, 0);
  t[0] = 1;
  return mul_term(*this, t, 1);
}

// Terms that contain the first variable are discarded, which amounts to setting it to zero. To
// lose nothing, the polynomial must already be free of slot 0.
GbPoly GbPoly::drop_first_slot() const {
  if (n_vars == 0) return zero(0);
  GbPoly out = zero(n_vars - 1);
  for (const auto& [e, c] : terms)
    if (e.size() == n_vars && e[0] == 0) out.terms.emplace(Exponents(e.begin() + 1, e.end()), c);
  return out;
}

bool GbPoly::is_univariate_in(size_t slot) const {
  if (terms.empty()) return false;
  for (const auto& [e, c] : terms) {
    if (e.size() != n_vars) return false;
    for (size_t k = 0; k < e.size(); ++k)
      if (k != slot && e[k] != 0) return false;
  }
  return true;
}

// Slot numbers beyond a term's length are ignored, and the zero polynomial uses no slot.
bool GbPoly::uses_any_slot(const std::vector<size_t>& slots) const {
  for (const auto& [e, c] : terms)
    for (size_t s : slots)
      if (s < e.size() && e[s] != 0) return true;
  return false;
}

}  // namespace quorvane::ideal
