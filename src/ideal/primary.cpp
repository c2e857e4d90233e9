/*
 * Computes primary decompositions and radicals of polynomial ideals, giving up with a failure when
 * a result cannot be certified. The recursion in decompose_ideal either recognises an ideal as one
 * of a few classes with known components, or splits it into larger ideals and decomposes those
 * through append_parts. The depth is passed down and raised by one at each nested split.
 * primary_decomposition then prunes the collected list and checks it against the input, while
 * radical needs the recursion only when certified_radical gives no answer, and intersects the
 * associated primes it finds. Failures from any step are handed straight up, except that radical
 * rewords those that are not budget failures.
 */
#include "ideal/primary.hpp"

#include "ideal/buchberger.hpp"
#include "ideal/factor_generators.hpp"
#include "ideal/free_slots.hpp"
#include "ideal/ideal_ops.hpp"
#include "ideal/monomial_ideal.hpp"
#include "ideal/shape_radical.hpp"

namespace quorvane::ideal {

namespace {

constexpr std::string_view kCeilingRefusal =
    "the irreducible decomposition of this monomial ideal exceeded the component ceiling; refusing rather than "
    "returning a truncated intersection that is not equal to the input ideal";
constexpr std::string_view kPrincipalRefusal =
    "multivariate factorization failed: FLINT could not factor the generator of a principal ideal over ℤ";
constexpr std::string_view kUncertifiedRefusal =
    "cannot certify a primary decomposition of this ideal: it splits no further and is not one of the classes whose "
    "primarity can be established (monomial, principal, or a shape-position zero-dimensional basis). Refusing rather "
    "than reporting the ideal itself as a primary component with an unjustified associated prime";
constexpr std::string_view kRadicalRefusal =
    "cannot certify √I for this ideal: it is neither monomial nor principal nor zero-dimensional, and no primary "
    "decomposition of it could be certified either. The general radical needs Gianni–Trager–Zacharias or a "
    "characteristic-set method, which is not implemented — refusing rather than returning I unchanged as though it "
    "were already radical";

using Components = std::vector<PrimaryComponent>;
using Result = std::expected<Components, GbFailure>;

// Zero polynomials pass; what is refused is an empty list or mixed slot counts. The code below
// reads the variable count from one generator and takes it to hold for the rest.
std::expected<void, GbFailure> check_generators(const std::vector<GbPoly>& g) {
  if (g.empty()) return std::unexpected(GbFailure{ideal_error(IdealErrorKind::EmptyGenerators)});
  for (const GbPoly& p : g)
    if (p.n_vars != g.front().n_vars) return std::unexpected(GbFailure{ideal_error(IdealErrorKind::InconsistentNVars)});
  return {};
}

// Declared ahead of its definition because append_parts and decompose_in_slots call it and it
// calls them.
Result decompose_ideal(const GroebnerBasis& ideal, MonomialOrder order, size_t depth);

// The accumulator comes in by value and goes back extended, so a loop moves its list in and takes
// it back out. On failure the list gathered so far is dropped with it. A part that is the unit
// ideal adds no component.
Result append_parts(Components out, const GroebnerBasis& part, MonomialOrder order, size_t depth) {
  auto more = decompose_ideal(part, order, depth);
  if (!more) return more;
  for (PrimaryComponent& c : *more) out.push_back(std::move(c));
  return out;
}

// Step of the saturation split for slot i: the certified pair (S, P) with I = S ∩ P, or absent.
std::expected<std::optional<std::pair<GroebnerBasis, GroebnerBasis>>, GbFailure> saturation_split(
    const GroebnerBasis& ideal, size_t i, size_t n, MonomialOrder order) {
  using Out = std::optional<std::pair<GroebnerBasis, GroebnerBasis>>;
  auto s = saturate_by_variable(ideal, i, order);
  if (!s) return std::unexpected(s.error());
  auto p = ideal_with_generator(ideal, GbPoly::variable(n, i), order);
  if (!p) return std::unexpected(p.error());
  // A unit S means that a power of x_i lies in I, and a unit P that x_i is invertible modulo I;
  // neither gives two proper parts.
  if (is_unit_ideal(s->polys) || is_unit_ideal(p->polys)) return Out();
  for (const GroebnerBasis* part : {&*s, &*p}) {
    auto same = ideals_equal(*part, ideal);
    if (!same) return std::unexpected(same.error());
    if (*same) return Out();
  }
  // Both parts contain I, but their intersection can be larger. For I = (x²(y - 1)), S is (y - 1)
  // and P is (x), and they meet in (x(y - 1)), so no split is reported.
  auto k = intersect_ideals(s->polys, p->polys, order);
  if (!k) return std::unexpected(k.error());
  auto same = ideals_equal(*k, ideal);
  if (!same) return std::unexpected(same.error());
  if (!*same) return Out();
  return Out(std::pair{std::move(*s), std::move(*p)});
}

// An ideal of linear polynomials other than the unit ideal is prime: its
// quotient is a polynomial ring in the remaining variables.
bool all_linear(const std::vector<GbPoly>& gens) {
  // Constant terms have degree 0, so x + 1 counts as linear. A nonzero constant would pass too,
  // which is why decompose_ideal rules out the unit ideal before asking.
  for (const GbPoly& g : gens)
    for (const auto& [e, c] : g.terms)
      if (total_degree(e) > 1) return false;
  return true;
}

// The basis is computed afresh in the n-slot ring after the polynomials are put back in their
// places, so the component is a basis under the same order as the others.
std::expected<GroebnerBasis, GbFailure> basis_in_slots(const GroebnerBasis& b, const std::vector<size_t>& slots,
                                                       size_t n, MonomialOrder order) {
  std::vector<GbPoly> polys;
  for (const GbPoly& p : b.polys) polys.push_back(extend_to_slots(p, slots, n));
  return from_buchberger(std::move(polys), order);
}

// The decomposition in the ring of the slots the generators use, carried back.
Result decompose_in_slots(const GroebnerBasis& ideal, const std::vector<size_t>& slots, size_t n,
                          MonomialOrder order, size_t depth) {
  // The caller passes a nonempty proper subset of the slots, so the ring gets strictly smaller. An
  // ideal using slots 1 and 3 out of 5 is decomposed in two variables.
  auto small = from_buchberger(restrict_to_slots(ideal.polys, slots), order);
  if (!small) return std::unexpected(small.error());
  auto parts = decompose_ideal(*small, order, depth + 1);
  if (!parts) return parts;
  Components out;
  for (const PrimaryComponent& c : *parts) {
    auto primary = basis_in_slots(c.primary, slots, n, order);
    if (!primary) return std::unexpected(primary.error());
    auto prime = basis_in_slots(c.associated_prime, slots, n, order);
    if (!prime) return std::unexpected(prime.error());
    out.push_back({std::move(*primary), std::move(*prime)});
  }
  return out;
}

// Splitting along a generator that factors, f = f₁^e₁ ⋯ f_k^e_k: the parts
// I + (f_i^e_i) all contain I, and the split is taken only when their
// intersection is checked to be I again (which holds, for example, when the
// factors are pairwise comaximal modulo I).
std::expected<std::optional<std::vector<GroebnerBasis>>, GbFailure> factor_split(const GroebnerBasis& ideal,
                                                                                 MonomialOrder order) {
  using Out = std::optional<std::vector<GroebnerBasis>>;
  for (const GbPoly& g : ideal.polys) {
    // Each generator may cost a factorization and several basis computations, so the budget is
    // polled once per generator.
    if (auto t = poll(); !t) return std::unexpected(t.error());
    auto factors = factor_principal_generator(g, order);
    if (!factors) return std::unexpected(factors.error());
    // A generator with no factorization or with a single prime power gives nothing to split along.
    if (!*factors || (*factors)->size() < 2) continue;
    std::vector<GroebnerBasis> parts;
    bool progress = true;
    for (const auto& [p, e] : **factors) {
      auto power = GbPoly::pow(p, e);
      if (!power) return std::unexpected(power.error());
      std::vector<GbPoly> j = ideal.polys;
      j.push_back(std::move(*power));
      auto part = from_buchberger(std::move(j), order);
      if (!part) return std::unexpected(part.error());
      // A unit part would not change the intersection, so it is left out instead of counting as a
      // part.
      if (is_unit_ideal(part->polys)) continue;
      auto same = ideals_equal(*part, ideal);
      if (!same) return std::unexpected(same.error());
      if (*same) {
        progress = false;
        break;
      }
      parts.push_back(std::move(*part));
    }
    if (!progress || parts.size() < 2) continue;
    // Every part contains I, so the intersection does too, and the comparison below can fail only
    // because the intersection is larger. In that case the loop goes on to the next generator.
    GroebnerBasis meet = parts.front();
    for (size_t k = 1; k < parts.size(); ++k) {
      auto next = intersect_ideals(meet.polys, parts[k].polys, order);
      if (!next) return std::unexpected(next.error());
      meet = std::move(*next);
    }
    auto same = ideals_equal(meet, ideal);
    if (!same) return std::unexpected(same.error());
    if (*same) return Out(std::move(parts));
  }
  return Out();
}

std::expected<bool, GbFailure> intersects_back(const Components& parts, const GroebnerBasis& ideal,
                                               MonomialOrder order) {
  // The intersection of no ideals is the whole ring, so an empty list matches only the unit ideal.
  if (parts.empty()) return is_unit_ideal(ideal.polys);
  GroebnerBasis meet = parts.front().primary;
  for (size_t k = 1; k < parts.size(); ++k) {
    auto next = intersect_ideals(meet.polys, parts[k].primary.polys, order);
    if (!next) return std::unexpected(next.error());
    meet = std::move(*next);
  }
  return ideals_equal(meet, ideal);
}

Result decompose_ideal(const GroebnerBasis& ideal, MonomialOrder order, size_t depth) {
  // Depth 0 is the outermost call; a call at kMaxSplitDepth still runs and the next one down is
  // refused.
  if (depth > kMaxSplitDepth) return std::unexpected(GbFailure{ideal_error(IdealErrorKind::RecursionDepth)});
  if (auto t = poll(); !t) return std::unexpected(t.error());
  const auto& gens = ideal.polys;
  if (is_unit_ideal(gens)) return Components{};
  // all_of holds on an empty list, so a basis without polynomials also returns here, before
  // gens.front() is read. The zero ideal is prime and so is its own associated prime.
  if (std::all_of(gens.begin(), gens.end(), [](const GbPoly& p) { return p.is_zero(); }))
    return Components{{ideal, ideal}};
  const size_t n = gens.front().n_vars;
  if (const std::vector<size_t> slots = used_slots(gens, n); !slots.empty() && slots.size() < n)
    return decompose_in_slots(ideal, slots, n, order, depth);
  if (auto monos = monomial_generators(gens)) {
    std::vector<std::vector<Exponents>> parts;
    if (!irreducible_decomposition(*monos, n, parts))
      return std::unexpected(refuse(kCeilingRefusal, IdealRefusalKind::PrimaryDecomposition));
    Components out;
    // Irreducible components are kept apart even when they share a prime: (x², xy, y²) gives (x²,
    // y) and (x, y²), both with associated prime (x, y).
    for (const auto& c : parts) {
      auto comp = monomial_primary_component(c, order);
      if (!comp) return std::unexpected(comp.error());
      out.push_back(std::move(*comp));
    }
    return out;
  }
  if (all_linear(gens)) return Components{{ideal, ideal}};
  // In a polynomial ring over a field, the powers of the distinct irreducible factors generate
  // primary ideals that intersect to the principal ideal. For x²(y + 1) the components are (x²)
  // with prime (x), and (y + 1) with itself as prime.
  if (gens.size() == 1) {
    auto factors = factor_principal_generator(gens.front(), order);
    if (!factors) return std::unexpected(factors.error());
    if (!*factors || (*factors)->empty())
      return std::unexpected(refuse(kPrincipalRefusal, IdealRefusalKind::PrimaryDecomposition));
    Components out;
    for (const auto& [p, e] : **factors) {
      auto power = GbPoly::pow(p, e);
      if (!power) return std::unexpected(power.error());
      auto q = from_buchberger({std::move(*power)}, order);
      if (!q) return std::unexpected(q.error());
      auto prime = from_buchberger({p}, order);
      if (!prime) return std::unexpected(prime.error());
      out.push_back({std::move(*q), std::move(*prime)});
    }
    return out;
  }
  // The first slot with a certified split is taken and the others are left to the recursive calls.
  // Components of the saturation come before those of I + (x_i) in the list.
  for (size_t i = 0; i < n; ++i) {
    auto split = saturation_split(ideal, i, n, order);
    if (!split) return std::unexpected(split.error());
    if (!*split) continue;
    auto first = append_parts({}, (*split)->first, order, depth + 1);
    if (!first) return first;
    return append_parts(std::move(*first), (*split)->second, order, depth + 1);
  }
  for (size_t i = 0; i < n; ++i) {
    const auto g = std::find_if(gens.begin(), gens.end(), [&](const GbPoly& p) { return p.is_univariate_in(i); });
    if (g == gens.end()) continue;
    auto factors = univariate_factors(*g, i, n);
    if (!factors) return std::unexpected(factors.error());
    // A single prime power splits nothing, so the next slot is tried.
    if (factors->size() < 2) continue;
    Components out;
    for (const auto& [p, e] : *factors) {
      auto power = GbPoly::pow(p, e);
      if (!power) return std::unexpected(power.error());
      std::vector<GbPoly> j = gens;
      j.push_back(std::move(*power));
      auto part = from_buchberger(std::move(j), order);
      if (!part) return std::unexpected(part.error());
      auto more = append_parts(std::move(out), *part, order, depth + 1);
      if (!more) return more;
      out = std::move(*more);
    }
    return out;
  }
  auto factored = factor_split(ideal, order);
  if (!factored) return std::unexpected(factored.error());
  if (*factored) {
    Components out;
    for (const GroebnerBasis& part : **factored) {
      auto more = append_parts(std::move(out), part, order, depth + 1);
      if (!more) return more;
      out = std::move(*more);
    }
    return out;
  }
  auto shape = shape_position_component(gens, n, order);
  if (!shape) return std::unexpected(shape.error());
  if (*shape) return Components{std::move(**shape)};
  // An ideal with a maximal radical is primary. If the radical is in shape position and its
  // component has equal primary and prime, the radical is prime and zero-dimensional, hence
  // maximal, and (I, √I) is the one component.
  auto rad = certified_radical(ideal, order);
  if (!rad) return std::unexpected(rad.error());
  if (*rad) {
    auto r2 = shape_position_component((*rad)->polys, n, order);
    if (!r2) return std::unexpected(r2.error());
    if (*r2) {
      auto prime = ideals_equal((*r2)->primary, (*r2)->associated_prime);
      if (!prime) return std::unexpected(prime.error());
      if (*prime) return Components{{ideal, std::move(**rad)}};
    }
  }
  return std::unexpected(refuse(kUncertifiedRefusal, IdealRefusalKind::PrimaryDecomposition));
}

}  // namespace

std::expected<std::vector<PrimaryComponent>, GbFailure> primary_decomposition(std::vector<GbPoly> generators,
                                                                              MonomialOrder order) {
  if (auto ok = check_generators(generators); !ok) return std::unexpected(ok.error());
  clear_ideal_refusal_note();
  auto ideal = from_buchberger(std::move(generators), order);
  if (!ideal) return std::unexpected(ideal.error());
  // The unit ideal has an empty decomposition, which is a success and not a refusal.
  if (is_unit_ideal(ideal->polys)) return Components{};
  auto list = decompose_ideal(*ideal, order, 0);
  if (!list) return list;
  // This refers into list, so the erasures below change what is returned at the end.
  Components& c = *list;
  // Separate branches can reach the same primary ideal. The first copy stays and later ones go;
  // pos stands still after an erasure because the next component has moved into its place.
  for (size_t pos = 1; pos < c.size();) {
    bool duplicate = false;
    for (size_t k = 0; k < pos && !duplicate; ++k) {
      auto same = ideals_equal(c[pos].primary, c[k].primary);
      if (!same) return std::unexpected(same.error());
      duplicate = *same;
    }
    if (duplicate)
      c.erase(c.begin() + std::ptrdiff_t(pos));
    else
      ++pos;
  }
  // A component that contains another adds nothing to the intersection: beside (x), the component
  // (x, y²) is dropped. Each test sees the list as already pruned, so two components can never
  // remove each other.
  for (size_t pos = 0; pos < c.size();) {
    bool redundant = false;
    for (size_t k = 0; k < c.size() && !redundant; ++k) {
      if (k == pos) continue;
      auto inside = ideal_contained_in(c[k].primary, c[pos].primary);
      if (!inside) return std::unexpected(inside.error());
      redundant = *inside;
    }
    if (redundant)
      c.erase(c.begin() + std::ptrdiff_t(pos));
    else
      ++pos;
  }
  // The splits are checked where they are made, and a monomial ideal's
  // irreducible decomposition is exact; the answer is checked once more as a
  // whole before it leaves: the components intersect back to the ideal.
  if (!monomial_generators(ideal->polys)) {
    auto same = intersects_back(c, *ideal, order);
    if (!same) return std::unexpected(same.error());
    if (!*same) return std::unexpected(refuse(kUncertifiedRefusal, IdealRefusalKind::PrimaryDecomposition));
  }
  return list;
}

std::expected<GroebnerBasis, GbFailure> radical(std::vector<GbPoly> generators, MonomialOrder order) {
  if (auto ok = check_generators(generators); !ok) return std::unexpected(ok.error());
  clear_ideal_refusal_note();
  auto g = from_buchberger(std::move(generators), order);
  if (!g) return g;
  auto certified = certified_radical(*g, order);
  if (!certified) return std::unexpected(certified.error());
  if (*certified) return std::move(**certified);
  auto parts = decompose_ideal(*g, order, 0);
  if (!parts) {
    // A budget failure stays one; every other failure becomes the radical's refusal.
    if (std::holds_alternative<BudgetError>(parts.error().kind)) return std::unexpected(parts.error());
    return std::unexpected(refuse(kRadicalRefusal, IdealRefusalKind::Radical));
  }
  // No components means the unit ideal, which is its own radical; this also guards the call to
  // front() below.
  if (parts->empty()) return *g;
  GroebnerBasis acc = parts->front().associated_prime;
  for (size_t k = 1; k < parts->size(); ++k) {
    auto next = intersect_ideals(acc.polys, (*parts)[k].associated_prime.polys, order);
    if (!next) return next;
    acc = std::move(*next);
  }
  return acc;
}

}  // namespace quorvane::ideal
