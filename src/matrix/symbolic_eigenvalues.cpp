// Eigenvalues of a matrix whose characteristic polynomial has symbolic
// coefficients: det(λI − M) is factored over the integers as a polynomial in
// λ and the entries' atoms, and each factor's roots in λ are written in
// closed form (degree 1 and 2 directly, degree 3 by Cardano).
#include <fmt/format.h>

#include "matrix/eigen_internal.hpp"
#include "matrix/entry_ring.hpp"
#include "matrix/zero_test.hpp"
#include "poly/multipoly.hpp"

namespace quorvane {

namespace {

// Σ c_k·λ^(n−k) over the atoms plus λ (the last slot), denominators cleared.
MultiPoly charpoly_multipoly(const std::vector<AtomPoly>& coeffs, ExprId lambda) {
  const auto& atoms = coeffs.front().ring()->atoms();
  MultiPoly out;
  out.vars = atoms;
  out.vars.push_back(lambda);
  const size_t n = coeffs.size() - 1;
  mpz_class den = 1;
  fmpq_t c;
  fmpq_init(c);
  for (const AtomPoly& p : coeffs)
    for (slong t = 0; t < fmpq_mpoly_length(p.get(), p.ctx()); ++t) {
      fmpq_mpoly_get_term_coeff_fmpq(c, p.get(), t, p.ctx());
      mpz_class d;
      fmpz_get_mpz(d.get_mpz_t(), fmpq_denref(c));
      mpz_lcm(den.get_mpz_t(), den.get_mpz_t(), d.get_mpz_t());
    }
  std::vector<ulong> exps(std::max<size_t>(1, atoms.size()));
  for (size_t k = 0; k <= n; ++k) {
    const AtomPoly& p = coeffs[k];
    for (slong t = 0; t < fmpq_mpoly_length(p.get(), p.ctx()); ++t) {
      fmpq_mpoly_get_term_coeff_fmpq(c, p.get(), t, p.ctx());
      fmpq_mpoly_get_term_exp_ui(exps.data(), p.get(), t, p.ctx());
      ExpVec v(atoms.size() + 1, 0);
      for (size_t a = 0; a < atoms.size(); ++a) v[a] = uint32_t(exps[a]);
      v.back() = uint32_t(n - k);
      while (!v.empty() && v.back() == 0) v.pop_back();
      mpq_class q = fmpq_to_mpq(c) * den;
      out.mutable_terms()[v] = q.get_num();
    }
  }
  fmpq_clear(c);
  return out;
}

// The coefficients of λ^0 … λ^d of a factor, as expressions in the atoms.
std::vector<ExprId> lambda_coefficients(const MultiPoly& f, size_t slot, ExprPool& pool) {
  std::vector<MultiPoly> parts;
  for (const auto& [v, c] : f.terms()) {
    const uint32_t k = slot < v.size() ? v[slot] : 0;
    if (parts.size() <= k) parts.resize(k + 1, MultiPoly{f.vars, {}});
    ExpVec w = v;
    if (slot < w.size()) w[slot] = 0;
    while (!w.empty() && w.back() == 0) w.pop_back();
    parts[k].mutable_terms()[w] = c;
  }
  std::vector<ExprId> out;
  for (const MultiPoly& p : parts) out.push_back(p.to_expr(pool));
  return out;
}

}  // namespace

EigenError undecided_zero(ExprPool& pool, ExprId e) {
  record_undecided_entry(pool, e, false);
  return or_budget(EigenError::of(EigenErrorKind::EigenvectorsFailed));
}

std::expected<std::vector<EigenPair>, EigenError> factored_symbolic_eigenvals(const Matrix& m, ExprPool& pool) {
  auto entries = atom_polys(m, pool);
  if (!entries) return std::unexpected(EigenError::stopped(entries.error()));
  auto coeffs = atom_charpoly(*entries, m.rows);
  if (!coeffs) return std::unexpected(EigenError::stopped(coeffs.error()));
  const ExprId lambda = fresh_eigen_lambda(pool);
  const MultiPoly cp = charpoly_multipoly(*coeffs, lambda);
  auto factored = cp.factor_z();
  if (!factored) return std::unexpected(EigenError::of(EigenErrorKind::Factorization, message(factored.error())));
  const size_t slot = cp.vars.size() - 1;
  const ExprId m1 = pool.integer_i32(-1);
  std::vector<EigenPair> out;
  // Roots of different factors can be equal without being the same node
  // (the atoms are not independent: sin(x)² + cos(x)² = 1); a difference the
  // zero test proves zero merges them; one it cannot decide is refused, as
  // counting it distinct would split a multiple root.
  auto append = [&](ExprId root, uint64_t mult) -> std::optional<EigenError> {
    for (EigenPair& e : out) {
      if (e.value != root) {
        const ExprId diff = pool.add({e.value, pool.mul({m1, root})});
        const ZeroVerdict v = entry_zero_test(pool, diff);
        if (v == ZeroVerdict::Undecided) return undecided_zero(pool, diff);
        if (v == ZeroVerdict::NonZero) continue;
      }
      e.multiplicity += mult;
      return std::nullopt;
    }
    out.push_back({root, mult});
    return std::nullopt;
  };
  for (const auto& [f, mult] : factored->factors) {
    const std::vector<ExprId> c = lambda_coefficients(f, slot, pool);
    const size_t d = c.size() - 1;
    auto over_lead = [&](ExprId e) { return simp_expanded(pool.mul({e, pool.pow(c[d], m1)}), pool); };
    if (d == 0) continue;
    std::vector<EigenPair> roots;
    if (d == 1) {
      roots.push_back({simp_expanded(pool.mul({m1, c[0], pool.pow(c[1], m1)}), pool), 1});
    } else if (d == 2) {
      const ExprId b = over_lead(c[1]), k = over_lead(c[0]);
      const ExprId half = pool.rational_i32(1, 2);
      const ExprId disc = simp_expanded(pool.add({pool.pow(b, pool.integer_i32(2)), pool.mul({pool.integer_i32(-4), k})}), pool);
      const ExprId mb = pool.mul({m1, b});
      // A discriminant that is zero in disguise is one double root; one whose
      // vanishing is undecided could be either.
      switch (entry_zero_test(pool, disc)) {
        case ZeroVerdict::Zero: roots.push_back({simp_expanded(pool.mul({half, mb}), pool), 2}); break;
        case ZeroVerdict::Undecided: return std::unexpected(undecided_zero(pool, disc));
        case ZeroVerdict::NonZero: {
          const ExprId s = simp(pool.func("sqrt", {disc}), pool);
          roots.push_back({simp_expanded(pool.mul({half, pool.add({mb, s})}), pool), 1});
          roots.push_back({simp_expanded(pool.mul({half, pool.add({mb, pool.mul({m1, s})})}), pool), 1});
        }
      }
    } else if (d == 3) {
      auto cubic = symbolic_cubic_eigenvals(over_lead(c[2]), over_lead(c[1]), over_lead(c[0]), pool);
      if (!cubic) return std::unexpected(cubic.error());
      roots = std::move(*cubic);
    } else {
      return std::unexpected(EigenError::of(EigenErrorKind::DegreeTooHigh, std::to_string(d)));
    }
    for (const EigenPair& r : roots)
      if (auto e = append(r.value, r.multiplicity * mult)) return std::unexpected(*e);
  }
  return out;
}

}  // namespace quorvane
