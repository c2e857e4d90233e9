/*
 * Sets up the unknowns of the ansatz and differentiates each of them. ansatz_box derives the
 * monomials and logarithm candidates from the integrand's numerator and denominator, and
 * ansatz_columns then turns that box into columns, using the derivative numerators and common
 * denominator stored in the ring. Exponent vectors are kept without trailing zeros throughout, so
 * that equal monomials compare equal.
 */
#include "integrate/risch_norman/ansatz.hpp"

#include <algorithm>

#include "budget/budget.hpp"
#include "integrate/risch_norman/independence.hpp"
#include "integrate/risch_norman/ring_convert.hpp"

namespace quorvane {

namespace {

void trim(ExpVec& e) {
  while (!e.empty() && e.back() == 0) e.pop_back();
}

uint64_t degree_in(const MultiPoly& p, size_t slot) {
  const auto d = p.degrees();
  return slot < d.size() ? d[slot] : 0;
}

// A constant term has the empty exponent vector, which holds only for trimmed vectors. The zero
// polynomial has no terms and counts as constant too.
bool is_constant(const MultiPoly& p) {
  return std::ranges::all_of(p.terms(), [](const auto& t) { return t.first.empty(); });
}

// c·m·p, exponent vectors added slot by slot.
MultiPoly mul_term(const MultiPoly& p, const mpz_class& c, const ExpVec& m) {
  TermMap out;
  if (c == 0) return MultiPoly(p.vars, std::move(out));
  for (const auto& [e, a] : p.terms()) {
    ExpVec s(std::max(e.size(), m.size()), 0);
    for (size_t i = 0; i < e.size(); ++i) s[i] += e[i];
    for (size_t i = 0; i < m.size(); ++i) s[i] += m[i];
    out.emplace(std::move(s), a * c);
  }
  return MultiPoly(p.vars, std::move(out));
}

// Lowering one slot keeps distinct exponent vectors distinct, so emplace drops no term. With slot
// 0, 3·v₀²·v₁ becomes 6·v₀·v₁.
MultiPoly partial_derivative(const MultiPoly& p, size_t slot) {
  TermMap out;
  for (const auto& [e, a] : p.terms()) {
    if (slot >= e.size() || e[slot] == 0) continue;
    ExpVec s = e;
    --s[slot];
    trim(s);
    out.emplace(std::move(s), a * e[slot]);
  }
  return MultiPoly(p.vars, std::move(out));
}

}  // namespace

void push_log_candidate(std::vector<MultiPoly>& list, MultiPoly q) {
  if (is_constant(q)) return;
  const MultiPoly minus = MultiPoly::neg(q);
  if (std::ranges::any_of(list, [&](const MultiPoly& p) { return p == q || p == minus; })) return;
  list.push_back(std::move(q));
}

NormanOr<AnsatzBox> ansatz_box(const NormanRing& ring, const MultiPoly& N, const MultiPoly& D) {
  const size_t n = ring.vars.size();
  std::vector<uint32_t> bounds(n);
  size_t box = 1;
  for (size_t k = 0; k < n; ++k) {
    // With degree 1 in both N and D the bound is 3, which gives four exponents, 0 to 3. A variable
    // absent from both still gets exponents 0 and 1.
    const uint64_t b = degree_in(N, k) + degree_in(D, k) + 1;
    // Tested before the narrowing and the multiplication: box and b are then both small, so their
    // product cannot overflow.
    if (b >= kMaxAnsatzBox) return std::unexpected(NormanDecline::limit("ansatz monomial box"));
    bounds[k] = uint32_t(b);
    box *= size_t(b) + 1;
    if (box > kMaxAnsatzBox) return std::unexpected(NormanDecline::limit("ansatz monomial box"));
  }
  AnsatzBox out;
  std::vector<ExpVec> vectors{ExpVec{}};
  for (size_t k = 0; k < n; ++k) {
    std::vector<ExpVec> next;
    for (const ExpVec& v : vectors)
      for (uint32_t e = 0; e <= bounds[k]; ++e) {
        ExpVec w = v;
        w.push_back(e);
        next.push_back(std::move(w));
      }
    vectors = std::move(next);
  }
  // The all-zero vector becomes the empty one, the monomial 1.
  for (ExpVec& v : vectors) trim(v);
  std::ranges::sort(vectors);
  vectors.erase(std::unique(vectors.begin(), vectors.end()), vectors.end());
  out.monomials = std::move(vectors);

  auto factors = D.factor_z();
  if (!factors) return std::unexpected(NormanDecline::arithmetic());
  // The multiplicity e is ignored, since log(q²) differs from 2·log(q) by a constant at most and
  // the unknown coefficient absorbs the 2.
  for (const auto& [f, e] : factors->factors)
    if (!is_exponential_unit(ring, f)) push_log_candidate(out.candidates, f);
  push_log_candidate(out.candidates, ring_monomial(ring.vars, {1}));
  for (size_t i = 0; i < ring.kinds.size(); ++i) {
    if (ring.kinds[i] != kLogGenerator) continue;
    // Generator i sits in variable slot i + 1, after slot 0, so i = 1 gives {0, 0, 1}. Such a
    // candidate lets the ansatz reach log(log(x)), the antiderivative of 1/(x·log(x)).
    std::vector<uint32_t> e(i + 2, 0);
    e.back() = 1;
    push_log_candidate(out.candidates, ring_monomial(ring.vars, std::move(e)));
  }
  if (out.monomials.size() + out.candidates.size() > kMaxAnsatzSize)
    return std::unexpected(NormanDecline::limit("ansatz size"));
  return out;
}

MultiPoly scaled_poly_derivative(const NormanRing& ring, const MultiPoly& P) {
  MultiPoly out = MultiPoly::from_constant(ring.vars, 0);
  for (size_t i = 0; i < ring.vars.size(); ++i) {
    MultiPoly d = partial_derivative(P, i);
    if (d.is_zero()) continue;
    out = MultiPoly::add(std::move(out), MultiPoly::mul(std::move(d), ring.derivative_numerators[i]));
  }
  return out;
}

ColumnImages ansatz_columns(const MultiPoly& D, const NormanRing& ring, const AnsatzBox& box) {
  const MultiPoly& R = ring.denominator;
  ColumnImages out;
  out.monomial_denominator = MultiPoly::mul(R, MultiPoly::mul(D, D));
  // By the quotient rule, M·(m/D)′ = R·m′·D − m·R·D′. dD is R·D′ and G[i] is D times the
  // derivative numerator of variable i; both are shared by the monomials. For D = x, R = 1 and m =
  // x², the numerator is −x² + 2·x·x = x², and over M = x² that is 1, the derivative of x²/x.
  const MultiPoly dD = scaled_poly_derivative(ring, D);
  std::vector<MultiPoly> G;
  for (const MultiPoly& Nv : ring.derivative_numerators) G.push_back(MultiPoly::mul(Nv, D));
  for (const ExpVec& m : box.monomials) {
    budget_poll();
    MultiPoly num = MultiPoly::neg(mul_term(dD, 1, m));
    for (size_t i = 0; i < m.size(); ++i) {
      if (m[i] == 0) continue;
      ExpVec lowered = m;
      --lowered[i];
      trim(lowered);
      num = MultiPoly::add(std::move(num), mul_term(G[i], m[i], lowered));
    }
    out.columns.push_back(AnsatzColumn{std::move(num), m, std::nullopt, std::nullopt});
  }
  for (const MultiPoly& q : box.candidates) {
    budget_poll();
    out.columns.push_back(AnsatzColumn{scaled_poly_derivative(ring, q), std::nullopt, q, MultiPoly::mul(R, q)});
  }
  return out;
}

}  // namespace quorvane
