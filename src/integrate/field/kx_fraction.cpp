/*
 * Turns an expression into a numerator and denominator over a number field. The walk over the
 * expression is generic and receives its polynomial arithmetic, table lookups and size measures
 * through a small adapter that forwards to the field. The walk's nested result is then unwrapped
 * into an error, no answer, or a fraction. A separate helper adds two such fractions.
 */
#include "integrate/field/kx_fraction.hpp"

#include "integrate/field/fraction_walk.hpp"

namespace quorvane {

namespace {

struct KOps {
  using Poly = KPoly;
  const NumberField& k;
  const KTable& table;

  KPoly one() const { return {k.from_int(1)}; }
  KPoly var() const { return {KElem{}, k.from_int(1)}; }
  KPoly constant(const mpq_class& c) const { return kpoly_trim({k.from_rational(c)}); }
  // The stored element is reduced here, so the table may list it with degree deg m or more; one
  // that reduces to zero is trimmed to the empty polynomial.
  std::optional<KPoly> lookup(ExprId e) const {
    for (const auto& [id, elem] : table)
      if (id == e) return kpoly_trim({k.reduce(elem)});
    return std::nullopt;
  }
  KPoly add(const KPoly& a, const KPoly& b) const { return k.poly_add(a, b); }
  KPoly mul(const KPoly& a, const KPoly& b) const { return k.poly_mul(a, b); }
  KPoly pow(const KPoly& p, uint64_t e) const { return k.poly_pow(p, e); }
  int64_t degree(const KPoly& p) const { return kpoly_degree(p); }
  // Counts stored rationals, inner zeros included: the element t, held as {0, 1}, counts two.
  uint64_t term_count(const KPoly& p) const {
    uint64_t n = 0;
    for (const auto& c : p) n += c.size();
    return n;
  }
  // The largest numerator-plus-denominator size in p, plus the sizes of all coefficients of m. For
  // p = 3x and m = t² − 2 this is 3 + (3 + 2 + 2) = 10, a zero numerator counting one bit.
  uint64_t max_bits(const KPoly& p) const {
    uint64_t top = 0;
    for (const auto& c : p)
      for (const auto& r : c)
        top = std::max<uint64_t>(top, mpz_sizeinbase(r.get_num_mpz_t(), 2) + mpz_sizeinbase(r.get_den_mpz_t(), 2));
    // Reduction modulo m multiplies by the coefficients of m at each step.
    for (const auto& r : k.m)
      top += mpz_sizeinbase(r.get_num_mpz_t(), 2) + mpz_sizeinbase(r.get_den_mpz_t(), 2);
    return top;
  }
};

}  // namespace

std::expected<std::optional<KFrac>, errors::CodedError> expr_to_kx_fraction(ExprId expr, ExprId x,
                                                                              const KTable& table,
                                                                              const NumberField& k,
                                                                              const ExprPool& pool) {
  KOps ops{k, table};
  auto r = FractionWalk<KOps>(ops, x, pool).run(expr);
  if (!r) return std::unexpected(std::move(r.error()));
  if (!*r) return std::nullopt;
  return KFrac{std::move((*r)->first), std::move((*r)->second)};
}

// Cross-multiplies without removing common factors: 1/x + 1/x gives 2x/x².
KFrac kfrac_add(const NumberField& k, const KFrac& a, const KFrac& b) {
  return {k.poly_add(k.poly_mul(a.num, b.den), k.poly_mul(b.num, a.den)), k.poly_mul(a.den, b.den)};
}

}  // namespace quorvane
