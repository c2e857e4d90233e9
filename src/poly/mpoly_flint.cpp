#include "poly/mpoly_flint.hpp"

#include <flint/fmpz_mpoly_factor.h>

#include <limits>

#include "base/internal_error.hpp"
#include "flint/integer.hpp"
#include "poly/size_limits.hpp"

namespace quorvane {

namespace {

bool flint_sized(const MultiPoly& p) {
  for (const auto& [v, c] : p.terms)
    for (uint32_t e : v)
      if (e > kMaxFlintDegree) return false;
  return true;
}

std::shared_ptr<FmpzMpolyCtx> context_for(const MultiPoly& p) { return FmpzMpolyCtx::create(std::max<size_t>(p.vars.size(), 1)); }

struct FactorHolder {
  fmpz_mpoly_factor_t f;
  fmpz_mpoly_ctx_struct* ctx;
  explicit FactorHolder(fmpz_mpoly_ctx_struct* c) : ctx(c) { fmpz_mpoly_factor_init(f, ctx); }
  ~FactorHolder() { fmpz_mpoly_factor_clear(f, ctx); }
  FactorHolder(const FactorHolder&) = delete;
  FactorHolder& operator=(const FactorHolder&) = delete;
};

}  // namespace

std::shared_ptr<FmpzMpolyCtx> FmpzMpolyCtx::create(size_t nvars) {
  if (nvars == 0) fatal("FmpzMpolyCtx: a context needs at least one variable");
  return std::shared_ptr<FmpzMpolyCtx>(new FmpzMpolyCtx(nvars));
}

std::unique_ptr<FmpzMpoly> FmpzMpoly::divides(const FmpzMpoly& a, const FmpzMpoly& b) {
  if (b.is_zero()) fatal("FmpzMpoly::divides: division by the zero polynomial");
  auto q = std::make_unique<FmpzMpoly>(a.ctx());
  if (!fmpz_mpoly_divides(q->get(), a.get(), b.get(), a.ctx()->get())) return nullptr;
  return q;
}

std::unique_ptr<FmpzMpoly> FmpzMpoly::resultant(const FmpzMpoly& a, const FmpzMpoly& b, size_t var) {
  if (var >= a.ctx()->nvars()) fatal("FmpzMpoly::resultant: variable index out of range");
  auto r = std::make_unique<FmpzMpoly>(a.ctx());
  if (!fmpz_mpoly_resultant(r->get(), a.get(), b.get(), slong(var), a.ctx()->get())) return nullptr;
  return r;
}

std::unique_ptr<FmpzMpoly> flint_mpoly_gcd(const FmpzMpoly& a, const FmpzMpoly& b) {
  auto g = std::make_unique<FmpzMpoly>(a.ctx());
  if (!fmpz_mpoly_gcd(g->get(), a.get(), b.get(), a.ctx()->get())) return nullptr;
  return g;
}

std::unique_ptr<FmpzMpoly> to_fmpz_mpoly(const MultiPoly& p, const std::shared_ptr<FmpzMpolyCtx>& ctx) {
  auto out = std::make_unique<FmpzMpoly>(ctx);
  const size_t n = ctx->nvars();
  std::vector<ulong> exps(n);
  Fmpz c;
  for (const auto& [v, coeff] : p.terms) {
    std::fill(exps.begin(), exps.end(), 0);
    for (size_t i = 0; i < v.size() && i < n; ++i) exps[i] = v[i];
    fmpz_assign_integer(c.get(), coeff);
    fmpz_mpoly_push_term_fmpz_ui(out->get(), c.get(), exps.data(), ctx->get());
  }
  fmpz_mpoly_sort_terms(out->get(), ctx->get());
  fmpz_mpoly_combine_like_terms(out->get(), ctx->get());
  return out;
}

TermMap from_fmpz_mpoly(const FmpzMpoly& p) {
  TermMap out;
  fmpz_mpoly_ctx_struct* ctx = p.ctx()->get();
  const size_t n = p.ctx()->nvars();
  std::vector<ulong> exps(n);
  Fmpz c;
  const slong len = fmpz_mpoly_length(p.get(), ctx);
  for (slong i = 0; i < len; ++i) {
    fmpz_mpoly_get_term_coeff_fmpz(c.get(), p.get(), i, ctx);
    if (fmpz_is_zero(c.get())) continue;
    if (!fmpz_mpoly_term_exp_fits_ui(p.get(), i, ctx)) fatal("MultiPoly: FLINT result exponent beyond 64 bits");
    fmpz_mpoly_get_term_exp_ui(exps.data(), p.get(), i, ctx);
    ExpVec v(n);
    for (size_t k = 0; k < n; ++k) {
      if (exps[k] > std::numeric_limits<uint32_t>::max()) fatal("MultiPoly: FLINT result exponent beyond 2^32 - 1");
      v[k] = uint32_t(exps[k]);
    }
    while (!v.empty() && v.back() == 0) v.pop_back();
    out.emplace(std::move(v), integer_from_fmpz(c));
  }
  return out;
}

std::optional<MultiPoly> MultiPoly::gcd(const MultiPoly& a, const MultiPoly& b) {
  if (a.vars != b.vars || a.is_zero() || b.is_zero()) return std::nullopt;
  if (!flint_sized(a) || !flint_sized(b)) return std::nullopt;
  auto ctx = context_for(a);
  auto fa = to_fmpz_mpoly(a, ctx);
  auto fb = to_fmpz_mpoly(b, ctx);
  auto g = flint_mpoly_gcd(*fa, *fb);
  if (!g) return std::nullopt;
  MultiPoly out{a.vars, from_fmpz_mpoly(*g)};
  if (!out.terms.empty() && out.terms.rbegin()->second < 0) out = MultiPoly::neg(std::move(out));
  return out;
}

std::optional<MultiPoly> MultiPoly::exact_div(const MultiPoly& a, const MultiPoly& b) {
  if (!flint_sized(a) || !flint_sized(b)) return std::nullopt;
  auto ctx = context_for(a);
  auto fa = to_fmpz_mpoly(a, ctx);
  auto fb = to_fmpz_mpoly(b, ctx);
  auto q = FmpzMpoly::divides(*fa, *fb);
  if (!q) return std::nullopt;
  return MultiPoly{a.vars, from_fmpz_mpoly(*q)};
}

std::optional<MultiPoly> MultiPoly::lcm(const MultiPoly& a, const MultiPoly& b) {
  if (a.is_one()) return b;
  if (b.is_one()) return a;
  if (a == b) return a;
  auto g = gcd(a, b);
  if (!g) return MultiPoly::mul(a, b);
  auto q = exact_div(b, *g);
  if (!q) return std::nullopt;
  return MultiPoly::mul(a, std::move(*q));
}

std::expected<MultiPolyFactorization, FactorErrorKind> MultiPoly::factor_z() const {
  const MultiPoly& p = *this;
  if (p.is_zero()) return std::unexpected(FactorErrorKind::ZeroPolynomial);
  if (!flint_sized(p)) return std::unexpected(FactorErrorKind::FlintFailure);
  auto ctx = context_for(p);
  auto fp = to_fmpz_mpoly(p, ctx);
  FactorHolder fac(ctx->get());
  if (!fmpz_mpoly_factor(fac.f, fp->get(), ctx->get()) || fmpz_cmp_ui(fac.f->constant_den, 1) != 0)
    return std::unexpected(FactorErrorKind::FlintFailure);
  MultiPolyFactorization out;
  Fmpz unit;
  fmpz_mpoly_factor_get_constant_fmpz(unit.get(), fac.f, ctx->get());
  out.unit = integer_from_fmpz(unit);
  for (slong i = 0; i < fmpz_mpoly_factor_length(fac.f, ctx->get()); ++i) {
    FmpzMpoly base(ctx);
    fmpz_mpoly_factor_get_base(base.get(), fac.f, i, ctx->get());
    const slong e = fmpz_mpoly_factor_get_exp_si(fac.f, i, ctx->get());
    out.factors.emplace_back(MultiPoly{p.vars, from_fmpz_mpoly(base)}, uint32_t(e));
  }
  return out;
}

bool MultiPolyFactorization::verify(const MultiPoly& p) const {
  MultiPoly acc = MultiPoly::from_integer(p.vars, unit);
  for (const auto& [f, e] : factors) {
    if (f.vars != p.vars) return false;
    MultiPoly pw = MultiPoly::from_constant(f.vars, 1);
    for (uint32_t k = 0; k < e; ++k) pw = MultiPoly::mul(std::move(pw), f);
    acc = MultiPoly::mul(std::move(acc), std::move(pw));
  }
  return acc.vars == p.vars && acc.terms == p.terms;
}

}  // namespace quorvane
