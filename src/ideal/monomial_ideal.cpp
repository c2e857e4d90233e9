/*
 * Splits a monomial ideal, given by exponent vectors, into components generated by pure powers,
 * and turns a component into a primary basis and its prime. monomial_generators first extracts the
 * vectors when the input is monomial; irreducible_decomposition splits them, and each list it
 * yields can go to monomial_primary_component. A split replaces one generator by two coprime
 * factors, and the ideal before the split is the intersection of the two that result.
 */
#include "ideal/monomial_ideal.hpp"

#include <algorithm>

#include "ideal/buchberger.hpp"

namespace quorvane::ideal {

namespace {

bool divides_loose(const Exponents& h, const Exponents& g) {
  for (size_t k = 0; k < std::min(h.size(), g.size()); ++k)
    if (h[k] > g[k]) return false;
  return true;
}

// Sorted, deduplicated and minimal.
std::vector<Exponents> minimalise(std::vector<Exponents> gens) {
  // Duplicates must go before the divisibility pass: two equal vectors divide each other, so both
  // would be dropped.
  std::sort(gens.begin(), gens.end());
  gens.erase(std::unique(gens.begin(), gens.end()), gens.end());
  std::vector<Exponents> out;
  for (size_t i = 0; i < gens.size(); ++i) {
    bool dropped = false;
    for (size_t k = 0; k < gens.size() && !dropped; ++k)
      dropped = k != i && divides_loose(gens[k], gens[i]);
    if (!dropped) out.push_back(gens[i]);
  }
  return out;
}

size_t support_size(const Exponents& e) {
  return size_t(std::count_if(e.begin(), e.end(), [](uint32_t x) { return x != 0; }));
}

}  // namespace

std::optional<std::vector<Exponents>> monomial_generators(const std::vector<GbPoly>& polys) {
  std::vector<Exponents> out;
  for (const GbPoly& p : polys) {
    if (p.is_zero()) continue;
    if (p.terms.size() != 1) return std::nullopt;
    out.push_back(p.terms.begin()->first);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// With n = 2, the generators xy and x^2 split on xy into {x, x^2}, which minimalise cuts to {x},
// and {y, x^2}. In both branches the split generator loses at least one variable, so the loop
// ends. On false, out holds only part of the components.
bool irreducible_decomposition(std::vector<Exponents> gens, size_t n, std::vector<std::vector<Exponents>>& out) {
  // The stack holds pending generator lists; the top is processed next, so the
  // cofactor branch is pushed below the pure-power branch.
  std::vector<std::vector<Exponents>> stack;
  stack.push_back(std::move(gens));
  while (!stack.empty()) {
    if (out.size() >= kMonomialComponentCeiling) return false;
    std::vector<Exponents> list = minimalise(std::move(stack.back()));
    stack.pop_back();
    const auto m = std::find_if(list.begin(), list.end(), [](const Exponents& e) { return support_size(e) >= 2; });
    if (m == list.end()) {
      out.push_back(std::move(list));
      continue;
    }
    const size_t pos = size_t(m - list.begin());
    const Exponents& mono = list[pos];
    const size_t i = size_t(std::find_if(mono.begin(), mono.end(), [](uint32_t x) { return x != 0; }) - mono.begin());
    std::vector<Exponents> g1 = list, g2 = std::move(list);
    Exponents power(n, 0);
    power[i] = g1[pos][i];
    g1[pos] = std::move(power);
    g2[pos][i] = 0;
    stack.push_back(std::move(g2));
    stack.push_back(std::move(g1));
  }
  return true;
}

// Caps each nonzero exponent at 1: x^3 becomes x, so the pure powers of a component turn into
// generators of its radical.
GbPoly support_monomial(const Exponents& e) {
  Exponents s(e.size(), 0);
  for (size_t k = 0; k < e.size(); ++k) s[k] = e[k] != 0 ? 1 : 0;
  return GbPoly::monomial(std::move(s));
}

std::expected<PrimaryComponent, GbFailure> monomial_primary_component(const std::vector<Exponents>& component,
                                                                      MonomialOrder order) {
  std::vector<GbPoly> q, p;
  for (const Exponents& e : component) {
    q.push_back(GbPoly::monomial(e));
    p.push_back(support_monomial(e));
  }
  auto primary = from_buchberger(std::move(q), order);
  if (!primary) return std::unexpected(primary.error());
  auto prime = from_buchberger(std::move(p), order);
  if (!prime) return std::unexpected(prime.error());
  return PrimaryComponent{std::move(*primary), std::move(*prime)};
}

}  // namespace quorvane::ideal
