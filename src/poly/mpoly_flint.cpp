#include "poly/mpoly_flint.hpp"

#include <flint/fmpz_mpoly_factor.h>

#include <absl/container/flat_hash_map.h>

#include <limits>

#include "base/internal_error.hpp"
#include "budget/budget.hpp"
#include "poly/budget_step.hpp"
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

std::shared_ptr<FmpzMpolyCtx> context_for(const MultiPoly& p) { return flint_context(std::max<size_t>(p.vars.size(), 1)); }

size_t slots_of(const TermMap& m) {
  size_t n = 0;
  for (const auto& [v, c] : m) n = std::max(n, v.size());
  return n;
}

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

std::shared_ptr<FmpzMpolyCtx> flint_context(size_t nvars) {
  // Setting a context up costs more than many small operations on it.
  thread_local absl::flat_hash_map<size_t, std::shared_ptr<FmpzMpolyCtx>> cache;
  auto& slot = cache[nvars];
  if (!slot) slot = FmpzMpolyCtx::create(nvars);
  return slot;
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

namespace {

// Pushes the terms of [first, last) into `out`, greatest first.
template <class It>
void push_terms(FmpzMpoly& out, It first, It last) {
  fmpz_mpoly_ctx_struct* ctx = out.ctx()->get();
  const size_t n = out.ctx()->nvars();
  std::vector<ulong> exps(n);
  Fmpz c;
  for (auto it = std::make_reverse_iterator(last); it != std::make_reverse_iterator(first); ++it) {
    const auto& [v, coeff] = *it;
    std::fill(exps.begin(), exps.end(), 0);
    for (size_t i = 0; i < v.size() && i < n; ++i) exps[i] = v[i];
    fmpz_assign_integer(c.get(), coeff);
    fmpz_mpoly_push_term_fmpz_ui(out.get(), c.get(), exps.data(), ctx);
  }
  fmpz_mpoly_sort_terms(out.get(), ctx);
  fmpz_mpoly_combine_like_terms(out.get(), ctx);
}

}  // namespace

std::unique_ptr<FmpzMpoly> to_fmpz_mpoly(const TermMap& p, const std::shared_ptr<FmpzMpolyCtx>& ctx) {
  auto out = std::make_unique<FmpzMpoly>(ctx);
  push_terms(*out, p.begin(), p.end());
  return out;
}

std::unique_ptr<FmpzMpoly> to_fmpz_mpoly(const MultiPoly& p, const std::shared_ptr<FmpzMpolyCtx>& ctx) {
  return to_fmpz_mpoly(p.terms, ctx);
}

TermMap flint_mul_term_maps(const TermMap& a, const TermMap& b) {
  if (a.empty() || b.empty()) return {};
  const TermMap& big = a.size() >= b.size() ? a : b;
  const TermMap& small = a.size() >= b.size() ? b : a;
  auto ctx = flint_context(std::max<size_t>({slots_of(a), slots_of(b), 1}));
  budget_poll();
  auto whole = to_fmpz_mpoly(big, ctx);
  const double per_term = double(big.size()) * term_product_work(max_coefficient_bits(a), max_coefficient_bits(b));
  const size_t piece = size_t(std::max(1.0, kMaxFlintCallWork / per_term));
  FmpzMpoly acc(ctx), part(ctx), prod(ctx);
  for (auto it = small.begin(); it != small.end();) {
    auto stop = it;
    for (size_t k = 0; k < piece && stop != small.end(); ++k) ++stop;
    fmpz_mpoly_zero(part.get(), ctx->get());
    push_terms(part, it, stop);
    budget_step_or_throw();
    fmpz_mpoly_mul(prod.get(), whole->get(), part.get(), ctx->get());
    fmpz_mpoly_add(acc.get(), acc.get(), prod.get(), ctx->get());
    it = stop;
  }
  return from_fmpz_mpoly(acc);
}

TermMap from_fmpz_mpoly(const FmpzMpoly& p) {
  TermMap out;
  fmpz_mpoly_ctx_struct* ctx = p.ctx()->get();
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
    ExpVec v(n);
    for (size_t k = 0; k < n; ++k) {
      if (exps[k] > std::numeric_limits<uint32_t>::max()) fatal("MultiPoly: FLINT result exponent beyond 2^32 - 1");
      v[k] = uint32_t(exps[k]);
    }
    while (!v.empty() && v.back() == 0) v.pop_back();
    out.emplace_hint(out.end(), std::move(v), integer_from_fmpz(c));
  }
  return out;
}

namespace {

// Both operands in FLINT with their GCD (positive leading coefficient).
struct GcdSession {
  std::unique_ptr<FmpzMpoly> a, b, g;
};

// Absent for different lists, a zero operand, a degree too large or a FLINT refusal.
std::optional<GcdSession> gcd_session(const MultiPoly& a, const MultiPoly& b) {
  if (a.vars != b.vars || a.is_zero() || b.is_zero()) return std::nullopt;
  if (!flint_sized(a) || !flint_sized(b)) return std::nullopt;
  auto ctx = context_for(a);
  GcdSession s{to_fmpz_mpoly(a, ctx), to_fmpz_mpoly(b, ctx), nullptr};
  budget_step_or_throw();
  s.g = flint_mpoly_gcd(*s.a, *s.b);
  budget_step_or_throw();
  if (!s.g) return std::nullopt;
  return s;
}

}  // namespace

std::optional<MultiPoly> MultiPoly::gcd(const MultiPoly& a, const MultiPoly& b) {
  auto s = gcd_session(a, b);
  if (!s) return std::nullopt;
  MultiPoly out{a.vars, from_fmpz_mpoly(*s->g)};
  if (!out.terms.empty() && out.terms.rbegin()->second < 0) out = MultiPoly::neg(std::move(out));
  return out;
}

std::optional<std::pair<MultiPoly, MultiPoly>> MultiPoly::divide_by_gcd(const MultiPoly& a, const MultiPoly& b) {
  auto s = gcd_session(a, b);
  if (!s || fmpz_mpoly_is_one(s->g->get(), s->g->ctx()->get())) return std::nullopt;
  auto qa = FmpzMpoly::divides(*s->a, *s->g);
  budget_step_or_throw();
  auto qb = FmpzMpoly::divides(*s->b, *s->g);
  if (!qa || !qb) return std::nullopt;
  return std::make_pair(MultiPoly{a.vars, from_fmpz_mpoly(*qa)}, MultiPoly{b.vars, from_fmpz_mpoly(*qb)});
}

std::optional<MultiPoly> MultiPoly::exact_div(const MultiPoly& a, const MultiPoly& b) {
  if (!flint_sized(a) || !flint_sized(b)) return std::nullopt;
  auto ctx = context_for(a);
  auto fa = to_fmpz_mpoly(a, ctx);
  auto fb = to_fmpz_mpoly(b, ctx);
  budget_step_or_throw();
  auto q = FmpzMpoly::divides(*fa, *fb);
  if (!q) return std::nullopt;
  budget_step_or_throw();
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
  budget_step_or_throw();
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
