/*
 * Converts integer polynomials between ordered term maps and FLINT's form, and wraps FLINT calls
 * whose failure the caller has to see. The map ascends while FLINT's terms descend in the same
 * lexicographic order, so each conversion walks its source backwards and appends. Operands of one
 * operation must share a context, because only the first one's is handed to FLINT.
 */
#include "poly/fmpz_mpoly.hpp"

#include <flint/fmpz_vec.h>

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "base/internal_error.hpp"
#include "budget/budget.hpp"
#include "flint/integer.hpp"

namespace quorvane {

std::shared_ptr<FmpzMpolyCtx> FmpzMpolyCtx::create(size_t nvars) {
  if (nvars == 0) fatal("FmpzMpolyCtx: a context needs at least one variable");
  return std::shared_ptr<FmpzMpolyCtx>(new FmpzMpolyCtx(nvars));
}

std::shared_ptr<FmpzMpolyCtx> flint_context(size_t nvars) {
  // Being per thread, the map needs no lock; shared ownership lets a polynomial keep its context
  // beyond the cache's life.
  thread_local absl::flat_hash_map<size_t, std::shared_ptr<FmpzMpolyCtx>> cache;
  auto& slot = cache[nvars];
  if (!slot) slot = FmpzMpolyCtx::create(nvars);
  return slot;
}

std::vector<uint64_t> FmpzMpoly::degrees() const {
  std::vector<slong> d(ctx_->nvars());
  fmpz_mpoly_degrees_si(d.data(), p_, raw_ctx());
  std::vector<uint64_t> out(d.size());
  // FLINT gives the zero polynomial degree -1, which would wrap to a huge value when cast to
  // unsigned.
  for (size_t i = 0; i < d.size(); ++i) out[i] = d[i] < 0 ? 0 : uint64_t(d[i]);
  return out;
}

uint64_t FmpzMpoly::coefficient_bits() const {
  // FLINT returns the bit count negated when some coefficient is negative; the sign is dropped
  // here.
  return uint64_t(std::labs(_fmpz_vec_max_bits(p_->coeffs, fmpz_mpoly_length(p_, raw_ctx()))));
}

std::unique_ptr<FmpzMpoly> FmpzMpoly::divides(const FmpzMpoly& a, const FmpzMpoly& b) {
  if (b.is_zero()) fatal("FmpzMpoly::divides: division by the zero polynomial");
  auto q = std::make_unique<FmpzMpoly>(a.ctx());
  if (!fmpz_mpoly_divides(q->get(), a.get(), b.get(), a.raw_ctx())) return nullptr;
  return q;
}

std::unique_ptr<FmpzMpoly> FmpzMpoly::resultant(const FmpzMpoly& a, const FmpzMpoly& b, size_t var) {
  if (var >= a.ctx()->nvars()) fatal("FmpzMpoly::resultant: variable index out of range");
  auto r = std::make_unique<FmpzMpoly>(a.ctx());
  if (!fmpz_mpoly_resultant(r->get(), a.get(), b.get(), slong(var), a.raw_ctx())) return nullptr;
  return r;
}

std::unique_ptr<FmpzMpoly> to_fmpz_mpoly(const TermMap& p, const std::shared_ptr<FmpzMpolyCtx>& ctx) {
  auto out = std::make_unique<FmpzMpoly>(ctx);
  fmpz_mpoly_ctx_struct* raw = ctx->get();
  const size_t n = ctx->nvars();
  std::vector<ulong> exps(n);
  Fmpz c;
  // Pushed greatest first, FLINT's own order: no sort is needed afterwards.
  for (auto it = p.rbegin(); it != p.rend(); ++it) {
    budget_poll();
    const auto& [v, coeff] = *it;
    // Pushing a term does not filter zeros, and FLINT's canonical form must not contain any.
    if (coeff == 0) continue;
    if (v.size() > n) fatal("to_fmpz_mpoly: a term has more slots than the context has variables");
    // Clears the previous term's exponents and pads short vectors: with n = 3, {2} becomes {2, 0,
    // 0}.
    std::fill(exps.begin(), exps.end(), 0);
    std::copy(v.begin(), v.end(), exps.begin());
    fmpz_assign_integer(c.get(), coeff);
    fmpz_mpoly_push_term_fmpz_ui(out->get(), c.get(), exps.data(), raw);
  }
  return out;
}

TermMap from_fmpz_mpoly(const FmpzMpoly& p) {
  TermMap out;
  fmpz_mpoly_ctx_struct* ctx = p.raw_ctx();
  const size_t n = p.ctx()->nvars();
  std::vector<ulong> exps(n);
  const slong len = fmpz_mpoly_length(p.get(), ctx);
  // FLINT keeps the greatest term first; the map is filled from its end. Coefficients are
  // read in place rather than copied out first.
  for (slong i = len - 1; i >= 0; --i) {
    budget_poll();
    const fmpz* c = p.get()->coeffs + i;
    if (fmpz_is_zero(c)) continue;
    if (!fmpz_mpoly_term_exp_fits_ui(p.get(), i, ctx)) fatal("MultiPoly: FLINT result exponent beyond 64 bits");
    fmpz_mpoly_get_term_exp_ui(exps.data(), p.get(), i, ctx);
    // Trailing zeros are cut so that a monomial has the same key whatever the variable count: {2,
    // 0, 0} becomes {2}, and the constant term gets the empty vector.
    size_t used = n;
    while (used > 0 && exps[used - 1] == 0) --used;
    ExpVec v(used);
    for (size_t k = 0; k < used; ++k) {
      if (exps[k] > std::numeric_limits<uint32_t>::max()) fatal("MultiPoly: FLINT result exponent beyond 2^32 - 1");
      v[k] = uint32_t(exps[k]);
    }
    // Every key is greater than those before it, so the end hint avoids a tree search.
    out.emplace_hint(out.end(), std::move(v), integer_from_fmpz(c));
  }
  return out;
}

}  // namespace quorvane
