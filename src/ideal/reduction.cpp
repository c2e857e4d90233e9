/*
 * Provides division with remainder over the rationals and what is built on it. normal_form
 * translates its input into ZPoly form over a packed Ring, reduces there and translates back;
 * interreduce, basis_reduce and basis_contains all go through it. s_polynomial works on the GbPoly
 * terms directly.
 */
#include "ideal/reduction.hpp"

#include "ideal/zpoly.hpp"

namespace quorvane::ideal {

namespace {

std::vector<ZPoly> working_forms(const std::vector<GbPoly>& g, const Ring& r) {
  std::vector<ZPoly> out;
  out.reserve(g.size());
  for (const GbPoly& p : g)
    if (!p.is_zero() && p.n_vars == r.n) out.push_back(to_zpoly(p, r));
  return out;
}

}  // namespace

std::expected<GbPoly, GbFailure> normal_form(const GbPoly& f, const std::vector<GbPoly>& g, MonomialOrder order) {
  const Ring r{f.n_vars, order};
  std::vector<ZPoly> z = working_forms(g, r);
  ReducerSet set(r);
  // The set keeps pointers into z, so z must not be resized or destroyed until reduce_full has
  // returned.
  for (const ZPoly& p : z) set.add(&p);
  // One rational factor is threaded through the conversion of f, the reduction and the conversion
  // back, so that the remainder belongs to f itself and not to a multiple of it.
  mpq_class scale = 1;
  ZPoly zf = to_zpoly(f, r, &scale);
  auto rem = reduce_full(std::move(zf), set, r, &scale);
  if (!rem) return std::unexpected(rem.error());
  return to_gbpoly(*rem, r, scale);
}

std::expected<GbPoly, GbFailure> s_polynomial(const GbPoly& f, const GbPoly& g, MonomialOrder order) {
  const auto* tf = f.leading_term(order);
  const auto* tg = g.leading_term(order);
  if (!tf || !tg) return GbPoly::zero(f.n_vars);
  // With leading terms 2x²y and 3xy² the lcm is x²y², so f is multiplied by y/2 and g by x/3, and
  // the leading terms cancel in the difference. The lcm is at least each exponent, so the unsigned
  // subtractions below cannot wrap.
  const Exponents l = exponents_lcm(tf->first, tg->first);
  Exponents uf(l.size()), ug(l.size());
  for (size_t i = 0; i < l.size(); ++i) {
    uf[i] = l[i] - tf->first[i];
    ug[i] = l[i] - tg->first[i];
  }
  auto a = GbPoly::mul_term(f, uf, 1 / tf->second);
  if (!a) return a;
  auto b = GbPoly::mul_term(g, ug, 1 / tg->second);
  if (!b) return b;
  return GbPoly::sub(*a, *b);
}

std::expected<std::vector<GbPoly>, GbFailure> interreduce(std::vector<GbPoly> g, MonomialOrder order) {
  size_t i = 0;
  // Elements before i are already in reduced form when they serve as divisors. From {x², x} the
  // first reduces to zero and is erased, i stays at 0, and x is then reduced by an empty list.
  while (i < g.size()) {
    std::vector<GbPoly> others;
    others.reserve(g.size());
    for (size_t k = 0; k < g.size(); ++k)
      if (k != i) others.push_back(g[k]);
    auto r = normal_form(g[i], others, order);
    if (!r) return std::unexpected(r.error());
    if (r->is_zero()) {
      g.erase(g.begin() + std::ptrdiff_t(i));
      continue;
    }
    g[i] = r->make_monic(order);
    ++i;
  }
  return g;
}

std::expected<GbPoly, GbFailure> basis_reduce(const GroebnerBasis& basis, const GbPoly& f) {
  return normal_form(f, basis.polys, basis.order);
}

// A zero remainder decides membership in both directions only because the divisors form a Gröbner
// basis; for other generators a nonzero remainder would prove nothing.
std::expected<bool, GbFailure> basis_contains(const GroebnerBasis& basis, const GbPoly& f) {
  auto r = basis_reduce(basis, f);
  if (!r) return std::unexpected(r.error());
  return r->is_zero();
}

GroebnerBasis basis_select_free_of(const GroebnerBasis& basis, const std::vector<size_t>& slots) {
  GroebnerBasis out{{}, basis.order};
  for (const GbPoly& p : basis.polys)
    if (!p.uses_any_slot(slots)) out.polys.push_back(p);
  return out;
}

}  // namespace quorvane::ideal
