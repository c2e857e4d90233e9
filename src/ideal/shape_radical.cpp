/*
 * Recognises ideals whose structure can be read off their generators or found one variable at a
 * time, and returns either a single primary component with its prime or the radical. Both entry
 * points answer in three ways: an error when a basis, factoring or multiplication step fails, an
 * empty optional when the ideal is outside the recognised classes, and a value otherwise. An empty
 * optional therefore says nothing about the ideal except that another method is needed. Bases
 * built here pass through from_buchberger in the caller's order.
 */
#include "ideal/shape_radical.hpp"

#include <algorithm>

#include "ideal/buchberger.hpp"
#include "ideal/factor_generators.hpp"
#include "ideal/fglm.hpp"
#include "ideal/ideal_ops.hpp"
#include "ideal/monomial_ideal.hpp"

namespace quorvane::ideal {

namespace {

// The slot of the single linear term x_j (j != last) of g, with every other
// term a power of the last slot; absent otherwise.
std::optional<size_t> linear_slot(const GbPoly& g, size_t last) {
  // Doubles as the flag that a linear term was already met, so a second one is refused. With last
  // = 2, x0 + x2^3 gives slot 0, while x0·x2, x0^2 and x0 + x1 each give nothing.
  std::optional<size_t> slot;
  for (const auto& [e, c] : g.terms) {
    size_t nonzero = 0, where = 0;
    for (size_t k = 0; k < e.size(); ++k)
      if (e[k] != 0 && k != last) {
        ++nonzero;
        where = k;
      }
    if (nonzero == 0) continue;
    if (nonzero > 1 || e[where] != 1 || slot || (last < e.size() && e[last] != 0)) return std::nullopt;
    slot = where;
  }
  return slot;
}

}  // namespace

std::expected<std::optional<PrimaryComponent>, GbFailure> shape_position_component(const std::vector<GbPoly>& polys,
                                                                                     size_t n, MonomialOrder order) {
  using Out = std::optional<PrimaryComponent>;
  // The shape needs n − 1 linear generators and one eliminant, so another count cannot match;
  // refusing n = 0 also keeps n - 1 from wrapping.
  if (n == 0 || polys.size() != n) return Out();
  const size_t last = n - 1;
  const GbPoly* eliminant = nullptr;
  std::vector<const GbPoly*> linear;
  std::vector<size_t> slots;
  for (const GbPoly& g : polys) {
    if (g.is_zero()) return Out();
    if (g.is_univariate_in(last)) {
      if (eliminant) return Out();
      eliminant = &g;
      continue;
    }
    auto s = linear_slot(g, last);
    if (!s) return Out();
    linear.push_back(&g);
    slots.push_back(*s);
  }
  if (!eliminant) return Out();
  // After sorting, the slots must read 0, 1, ..., last − 1. A variable solved for twice shows up
  // as a mismatch: {0, 0} fails at index 1.
  std::sort(slots.begin(), slots.end());
  for (size_t j = 0; j < slots.size(); ++j)
    if (slots[j] != j) return Out();
  if (slots.size() != last) return Out();
  auto factors = univariate_factors(*eliminant, last, n);
  if (!factors) return std::unexpected(factors.error());
  // One irreducible factor p makes the quotient ring Q[x]/(p^m), whose ideal is primary; two
  // distinct factors would split it into several components.
  if (factors->size() != 1) return Out();
  auto primary = from_buchberger(polys, order);
  if (!primary) return std::unexpected(primary.error());
  std::vector<GbPoly> prime_gens;
  // The prime keeps the linear relations and replaces p^m by p: (x − y, y^2) has the prime (x − y,
  // y).
  for (const GbPoly* g : linear) prime_gens.push_back(*g);
  prime_gens.push_back(factors->front().first);
  auto prime = from_buchberger(std::move(prime_gens), order);
  if (!prime) return std::unexpected(prime.error());
  return Out(PrimaryComponent{std::move(*primary), std::move(*prime)});
}

std::expected<std::optional<GroebnerBasis>, GbFailure> certified_radical(const GroebnerBasis& ideal,
                                                                         MonomialOrder order) {
  using Out = std::optional<GroebnerBasis>;
  const auto& gens = ideal.polys;
  // These ideals are their own radicals and come back exactly as given, not rebuilt in `order`.
  // The test also guarantees that gens.front() exists further down.
  if (gens.empty() || std::all_of(gens.begin(), gens.end(), [](const GbPoly& p) { return p.is_zero(); }) ||
      is_unit_ideal(gens))
    return Out(ideal);
  if (auto monos = monomial_generators(gens)) {
    std::vector<GbPoly> supports;
    for (const Exponents& e : *monos) supports.push_back(support_monomial(e));
    auto b = from_buchberger(std::move(supports), order);
    if (!b) return std::unexpected(b.error());
    return Out(std::move(*b));
  }
  if (gens.size() == 1) {
    auto factors = factor_principal_generator(gens.front(), order);
    if (!factors) return std::unexpected(factors.error());
    if (!*factors) return Out();
    GbPoly r = GbPoly::constant(1, gens.front().n_vars);
    // The multiplicity e is ignored on purpose: x^2·(x + 1) contributes x and x + 1 once each,
    // which generates the radical.
    for (const auto& [f, e] : **factors) {
      auto m = GbPoly::mul(r, f);
      if (!m) return std::unexpected(m.error());
      r = std::move(*m);
    }
    auto b = from_buchberger({r}, order);
    if (!b) return std::unexpected(b.error());
    return Out(std::move(*b));
  }
  const size_t n = gens.front().n_vars;
  if (n == 0) return Out();
  auto g = buchberger(gens, MonomialOrder::Grevlex);
  if (!g) return std::unexpected(g.error());
  if (!is_zero_dimensional(*g, n)) return Out();
  // Seidenberg's lemma: over Q, a zero-dimensional ideal that contains a squarefree univariate
  // polynomial in every variable is radical. Each squarefree part added lies in the radical
  // already, so the enlarged ideal is exactly the radical.
  std::vector<GbPoly> all = gens;
  for (size_t i = 0; i < n; ++i) {
    std::optional<GbPoly> u;
    // Any univariate member serves, not just the one of least degree, so a generator of that form
    // saves an elimination.
    for (const GbPoly& p : gens)
      if (p.is_univariate_in(i)) {
        u = p;
        break;
      }
    if (!u) {
      // The eliminant of slot i: the ideal meets Q[x_i] in a non-zero polynomial.
      std::vector<size_t> others;
      for (size_t s = 0; s < n; ++s)
        if (s != i) others.push_back(s);
      auto e = eliminate_slots(*g, others, MonomialOrder::Lex);
      if (!e) return std::unexpected(e.error());
      for (const GbPoly& p : e->polys)
        if (p.is_univariate_in(i)) {
          u = p;
          break;
        }
      if (!u) return Out();
    }
    auto s = squarefree_part(*u, i, n, order);
    if (!s) return std::unexpected(s.error());
    all.push_back(std::move(*s));
  }
  auto b = from_buchberger(std::move(all), order);
  if (!b) return std::unexpected(b.error());
  return Out(std::move(*b));
}

}  // namespace quorvane::ideal
