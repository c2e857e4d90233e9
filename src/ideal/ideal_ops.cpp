/*
 * Answers questions about ideals by turning them into Gröbner basis computations. Containment and
 * equality reduce generators to normal form. Intersection and saturation add an auxiliary variable
 * in slot 0 and pass the enlarged system to eliminate_first, while eliminate_slots permutes the
 * unwanted variables to the front. Each elimination keeps the lex basis elements free of the
 * leading slots, then computes a basis of those under the requested order. Failures from the basis
 * engine or from products are handed on to the caller.
 */
#include "ideal/ideal_ops.hpp"

#include <algorithm>

#include "ideal/buchberger.hpp"
#include "ideal/fglm.hpp"
#include "ideal/reduction.hpp"

namespace quorvane::ideal {

namespace {

// Elimination of slot 0 from a lex basis computation over L, then the basis of the rest under `order`.
std::expected<GroebnerBasis, GbFailure> eliminate_first(std::vector<GbPoly> l, MonomialOrder order) {
  auto b = buchberger(std::move(l), MonomialOrder::Lex);
  if (!b) return std::unexpected(b.error());
  // Slot 0 outranks the rest under lex, so the basis elements without it generate everything in
  // the ideal that is free of it.
  std::vector<GbPoly> kept;
  for (const GbPoly& p : *b)
    if (!p.uses_any_slot({0})) kept.push_back(p.drop_first_slot());
  return from_buchberger(std::move(kept), order);
}

}  // namespace

// Looks for a non-zero constant among the elements. A Gröbner basis of the whole ring must contain
// one, but for arbitrary generators false proves nothing: {x, x - 1} generates 1 without listing a
// constant.
bool is_unit_ideal(const std::vector<GbPoly>& polys) {
  return std::any_of(polys.begin(), polys.end(), [](const GbPoly& p) {
    if (p.terms.size() != 1) return false;
    const auto& [e, c] = *p.terms.begin();
    return c != 0 && std::all_of(e.begin(), e.end(), [](uint32_t x) { return x == 0; });
  });
}

// Tests that each generator of `inner` reduces to zero modulo `outer`. This decides membership
// only because `outer` is a Gröbner basis under its own order; `inner` serves merely as a list of
// generators, so the two orders may differ.
std::expected<bool, GbFailure> ideal_contained_in(const GroebnerBasis& inner, const GroebnerBasis& outer) {
  for (const GbPoly& p : inner.polys) {
    auto r = normal_form(p, outer.polys, outer.order);
    if (!r) return std::unexpected(r.error());
    if (!r->is_zero()) return false;
  }
  return true;
}

std::expected<bool, GbFailure> ideals_equal(const GroebnerBasis& a, const GroebnerBasis& b) {
  auto ab = ideal_contained_in(a, b);
  // Returns early on a failure as well as on a false answer, so the second direction runs only
  // when it can still matter.
  if (!ab || !*ab) return ab;
  return ideal_contained_in(b, a);
}

std::expected<GroebnerBasis, GbFailure> ideal_with_generator(const GroebnerBasis& ideal, const GbPoly& f,
                                                             MonomialOrder order) {
  std::vector<GbPoly> l = ideal.polys;
  l.push_back(f);
  return from_buchberger(std::move(l), order);
}

// Builds t·f and (t - 1)·g with a new variable t in slot 0 and eliminates t. For f = {x} and g =
// {y} the system is tx and ty - y, and y·(tx) - x·(ty - y) = xy is the generator free of t.
std::expected<GroebnerBasis, GbFailure> intersect_ideals(const std::vector<GbPoly>& f, const std::vector<GbPoly>& g,
                                                         MonomialOrder order) {
  std::vector<GbPoly> l;
  for (const GbPoly& p : f) {
    auto tp = p.prepend_slot().mul_first_slot();
    if (!tp) return std::unexpected(tp.error());
    l.push_back(std::move(*tp));
  }
  for (const GbPoly& p : g) {
    const GbPoly q = p.prepend_slot();
    auto tq = q.mul_first_slot();
    if (!tq) return std::unexpected(tq.error());
    l.push_back(GbPoly::sub(*tq, q));
  }
  return eliminate_first(std::move(l), order);
}

// Adds 1 - t·x for the chosen variable x, which makes x invertible, then eliminates t. From xy
// this yields y, since y = y·(1 - tx) + t·(xy). The slot must be below n; it is shifted by one
// because t takes slot 0.
std::expected<GroebnerBasis, GbFailure> saturate_by_variable(const GroebnerBasis& ideal, size_t slot,
                                                             MonomialOrder order) {
  if (ideal.polys.empty()) return GroebnerBasis{{}, order};
  const size_t n = ideal.polys.front().n_vars;
  std::vector<GbPoly> l;
  for (const GbPoly& p : ideal.polys) l.push_back(p.prepend_slot());
  Exponents tx(n + 1, 0);
  tx[0] = 1;
  tx[slot + 1] = 1;
  l.push_back(GbPoly::add(GbPoly::constant(1, n + 1), GbPoly::from_term(tx, -1)));
  return eliminate_first(std::move(l), order);
}

std::expected<GroebnerBasis, GbFailure> eliminate_slots(const std::vector<GbPoly>& generators,
                                                        const std::vector<size_t>& slots, MonomialOrder order) {
  if (generators.empty()) return GroebnerBasis{{}, order};
  const size_t n = generators.front().n_vars;
  std::vector<size_t> perm;
  std::vector<bool> listed(n, false);
  // Duplicates and slots out of range are skipped, so perm ends up a true permutation of 0..n-1.
  for (size_t s : slots)
    if (s < n && !listed[s]) {
      listed[s] = true;
      perm.push_back(s);
    }
  const size_t k = perm.size();
  for (size_t s = 0; s < n; ++s)
    if (!listed[s]) perm.push_back(s);
  // The inverse permutation, which returns results to the caller's numbering. For n = 3 and slots
  // {2}, perm is {2, 0, 1} and back is {1, 2, 0}.
  std::vector<size_t> back(n);
  for (size_t i = 0; i < n; ++i) back[perm[i]] = i;
  std::vector<GbPoly> moved;
  for (const GbPoly& p : generators) moved.push_back(p.remap_slots(perm));
  auto lex = groebner_lex_via_fglm(std::move(moved), buchberger);
  if (!lex) return std::unexpected(lex.error());
  std::vector<size_t> first(k);
  for (size_t i = 0; i < k; ++i) first[i] = i;
  std::vector<GbPoly> kept;
  for (const GbPoly& p : lex->polys)
    if (!p.uses_any_slot(first)) kept.push_back(p.remap_slots(back));
  return from_buchberger(std::move(kept), order);
}

// Avoids a new computation when the basis is already lex and the slots, once sorted, are exactly
// 0..k-1, since selecting elements is then enough: {1, 0} qualifies, {1} does not. An empty list
// counts as such a prefix too. Other cases go through eliminate_slots and keep the order of the
// basis.
std::expected<GroebnerBasis, GbFailure> basis_eliminate(const GroebnerBasis& basis, const std::vector<size_t>& slots) {
  std::vector<size_t> listed;
  const size_t n = basis.polys.empty() ? 0 : basis.polys.front().n_vars;
  for (size_t s : slots)
    if (s < n && std::find(listed.begin(), listed.end(), s) == listed.end()) listed.push_back(s);
  std::sort(listed.begin(), listed.end());
  bool prefix = basis.order == MonomialOrder::Lex;
  for (size_t k = 0; k < listed.size(); ++k) prefix = prefix && listed[k] == k;
  if (prefix) return basis_select_free_of(basis, listed);
  return eliminate_slots(basis.polys, listed, basis.order);
}

}  // namespace quorvane::ideal
