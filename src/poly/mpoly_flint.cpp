#include "poly/mpoly_flint.hpp"

#include <flint/fmpz_mpoly_factor.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "base/internal_error.hpp"
#include "budget/budget.hpp"
#include "budget/budget_step.hpp"
#include "budget/stoppable_call.hpp"
#include "flint/integer.hpp"
#include "flint/poly_factor.hpp"
#include "poly/size_limits.hpp"

namespace quorvane {

namespace {

bool flint_sized(const MultiPoly& p) {
  for (uint64_t d : p.degrees())
    if (d > kMaxFlintDegree) return false;
  return true;
}

// Shares its context: a factorisation left to end on its own thread outlives
// the call that started it.
struct FactorHolder {
  fmpz_mpoly_factor_t f;
  std::shared_ptr<FmpzMpolyCtx> ctx;
  explicit FactorHolder(std::shared_ptr<FmpzMpolyCtx> c) : ctx(std::move(c)) { fmpz_mpoly_factor_init(f, ctx->get()); }
  ~FactorHolder() { fmpz_mpoly_factor_clear(f, ctx->get()); }
  FactorHolder(const FactorHolder&) = delete;
  FactorHolder& operator=(const FactorHolder&) = delete;
};

// Terms first .. first + count - 1 of `src` (greatest first), into `out`.
void copy_terms(FmpzMpoly& out, const FmpzMpoly& src, size_t first, size_t count) {
  fmpz_mpoly_ctx_struct* ctx = src.raw_ctx();
  const flint_bitcnt_t bits = src.get()->bits;
  const slong words = mpoly_words_per_exp(bits, ctx->minfo);
  fmpz_mpoly_fit_length_reset_bits(out.get(), slong(count), bits, ctx);
  for (size_t k = 0; k < count; ++k) {
    fmpz_set(out.get()->coeffs + k, src.get()->coeffs + first + k);
    mpoly_monomial_set(out.get()->exps + words * slong(k), src.get()->exps + words * slong(first + k), words);
  }
  _fmpz_mpoly_set_length(out.get(), slong(count), ctx);
}

}  // namespace

namespace {

// The estimated steps of FLINT's GCD or exact division of a by b, one call no
// poll reaches: about 8 steps a term of the operands and a word of the widest
// coefficient (the GCD of two products of 1.26·10^6 terms in five variables
// with 90-bit coefficients and a common factor of 1.2·10^6 terms: 1.3 s,
// priced 2.4 s); a division's heap adds a factor log2 of the divisor's length.
double operand_term_steps(const FmpzMpoly& a, const FmpzMpoly& b) {
  const double words = std::ceil(double(std::max<uint64_t>({a.coefficient_bits(), b.coefficient_bits(), 1})) / 64);
  return double(a.length() + b.length()) * 8 * words;
}

double division_steps(const FmpzMpoly& a, const FmpzMpoly& b) {
  return operand_term_steps(a, b) * std::log2(double(std::max<size_t>(b.length(), 2)));
}

}  // namespace

std::unique_ptr<FmpzMpoly> flint_mpoly_gcd(const FmpzMpoly& a, const FmpzMpoly& b) {
  auto g = std::make_unique<FmpzMpoly>(a.ctx());
  if (!fmpz_mpoly_gcd(g->get(), a.get(), b.get(), a.raw_ctx())) return nullptr;
  return g;
}

std::unique_ptr<FmpzMpoly> flint_product(const FmpzMpoly& a, const FmpzMpoly& b) {
  const FmpzMpoly& big = a.length() >= b.length() ? a : b;
  const FmpzMpoly& small = a.length() >= b.length() ? b : a;
  fmpz_mpoly_ctx_struct* ctx = big.raw_ctx();
  const double per_term = double(big.length()) * term_product_work(a.coefficient_bits(), b.coefficient_bits());
  // Pieces of equal length, as few as the limit of one call allows: FLINT's
  // dense and array products run fastest on whole operands.
  const size_t pieces = size_t(std::ceil(double(small.length()) * per_term / kMaxFlintCallWork));
  budget_step_or_throw();
  if (pieces <= 1) {
    auto out = std::make_unique<FmpzMpoly>(big.ctx());
    fmpz_mpoly_mul(out->get(), big.get(), small.get(), ctx);
    return out;
  }
  const size_t piece = (small.length() + pieces - 1) / pieces;
  // The partial products summed pairwise, like a binary counter: a sum at
  // level l holds 2^l pieces, so each term goes through about log2(pieces)
  // additions instead of one addition per piece after it.
  std::vector<std::pair<unsigned, std::unique_ptr<FmpzMpoly>>> sums;
  FmpzMpoly part(big.ctx());
  for (size_t first = 0; first < small.length(); first += piece) {
    copy_terms(part, small, first, std::min(piece, small.length() - first));
    auto prod = std::make_unique<FmpzMpoly>(big.ctx());
    fmpz_mpoly_mul(prod->get(), big.get(), part.get(), ctx);
    budget_step_or_throw();
    unsigned level = 0;
    while (!sums.empty() && sums.back().first == level) {
      fmpz_mpoly_add(prod->get(), prod->get(), sums.back().second->get(), ctx);
      sums.pop_back();
      ++level;
      budget_poll();
    }
    sums.emplace_back(level, std::move(prod));
  }
  std::unique_ptr<FmpzMpoly> out = std::move(sums.back().second);
  sums.pop_back();
  while (!sums.empty()) {
    fmpz_mpoly_add(out->get(), out->get(), sums.back().second->get(), ctx);
    sums.pop_back();
    budget_poll();
  }
  return out;
}

SharedContextForms shared_context_forms(const MultiPoly& a, const MultiPoly& b) {
  const FmpzMpoly& fa = a.flint();
  const FmpzMpoly& fb = b.flint();
  if (fa.ctx()->nvars() == fb.ctx()->nvars()) return {&fa, &fb, nullptr};
  if (fa.ctx()->nvars() < fb.ctx()->nvars()) {
    auto r = to_fmpz_mpoly(a.terms(), fb.ctx());
    const FmpzMpoly* p = r.get();
    return {p, &fb, std::move(r)};
  }
  auto r = to_fmpz_mpoly(b.terms(), fa.ctx());
  const FmpzMpoly* p = r.get();
  return {&fa, p, std::move(r)};
}

namespace {

// Both operands in FLINT with their GCD (positive leading coefficient).
struct GcdSession {
  std::shared_ptr<SharedContextForms> forms;
  std::unique_ptr<FmpzMpoly> g;
};

// Absent for different lists, a zero operand, a degree too large or a FLINT refusal.
std::optional<GcdSession> gcd_session(const MultiPoly& a, const MultiPoly& b) {
  if (a.vars != b.vars || a.is_zero() || b.is_zero()) return std::nullopt;
  if (!flint_sized(a) || !flint_sized(b)) return std::nullopt;
  GcdSession s{std::make_shared<SharedContextForms>(shared_context_forms(a, b)), nullptr};
  budget_step_or_throw();
  // The work holds copies of a and b (sharing their FLINT forms) and the
  // forms rebuilt for it: it may end after this call.
  s.g = run_priced_call(operand_term_steps(*s.forms->a, *s.forms->b),
                        [a, b, forms = s.forms] { return flint_mpoly_gcd(*forms->a, *forms->b); });
  budget_step_or_throw();
  if (!s.g) return std::nullopt;
  return s;
}

}  // namespace

std::optional<MultiPoly> MultiPoly::gcd(const MultiPoly& a, const MultiPoly& b) {
  auto s = gcd_session(a, b);
  if (!s) return std::nullopt;
  if (fmpz_sgn(s->g->get()->coeffs) < 0) fmpz_mpoly_neg(s->g->get(), s->g->get(), s->g->raw_ctx());
  return MultiPoly::from_flint(a.vars, std::move(s->g));
}

std::optional<std::pair<MultiPoly, MultiPoly>> MultiPoly::divide_by_gcd(const MultiPoly& a, const MultiPoly& b) {
  auto s = gcd_session(a, b);
  if (!s || fmpz_mpoly_is_one(s->g->get(), s->g->raw_ctx())) return std::nullopt;
  charge_unstoppable_call_or_throw(division_steps(*s->forms->a, *s->g));
  auto qa = FmpzMpoly::divides(*s->forms->a, *s->g);
  budget_step_or_throw();
  charge_unstoppable_call_or_throw(division_steps(*s->forms->b, *s->g));
  auto qb = FmpzMpoly::divides(*s->forms->b, *s->g);
  if (!qa || !qb) return std::nullopt;
  return std::make_pair(MultiPoly::from_flint(a.vars, std::move(qa)), MultiPoly::from_flint(b.vars, std::move(qb)));
}

std::optional<MultiPoly> MultiPoly::exact_div(const MultiPoly& a, const MultiPoly& b) {
  if (!flint_sized(a) || !flint_sized(b)) return std::nullopt;
  auto f = shared_context_forms(a, b);
  budget_step_or_throw();
  charge_unstoppable_call_or_throw(division_steps(*f.a, *f.b));
  auto q = FmpzMpoly::divides(*f.a, *f.b);
  if (!q) return std::nullopt;
  budget_step_or_throw();
  return MultiPoly::from_flint(a.vars, std::move(q));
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

namespace {

// The estimated steps of FLINT's factoriser on p: Zassenhaus's algorithm on a
// univariate image of its total degree, as the univariate factoriser is
// priced, and the lifting to the other variables, which works through every
// term: about 64 steps a term with coefficients FLINT keeps in a word (3 s for
// 870,000 terms in five variables), 192 a limb with larger ones (9 s for
// 490,000 terms of 70 bits, 14 s with 130).
double factoring_steps(const fmpz_mpoly_t p, const fmpz_mpoly_ctx_t ctx) {
  const slong bits = std::abs(fmpz_mpoly_max_bits(p));
  const double per_term = bits <= 62 ? 64 : 192 * std::ceil(double(bits) / 64);
  return zassenhaus_steps(fmpz_mpoly_total_degree_si(p, ctx), bits) +
         double(fmpz_mpoly_length(p, ctx)) * per_term;
}

// The factoriser is one FLINT call no poll reaches: it is priced from its
// terms, total degree and coefficient bits, and run_priced_call refuses it
// past the step limit, or past the wall limit it could not end within, before
// it starts. Its square-free parts are what it lifts, so a polynomial priced
// past the step limit is priced again by those ((x + 1)^4096 factors at once).
double factoring_price(const FmpzMpoly& p) {
  const double whole = factoring_steps(p.get(), p.raw_ctx());
  if (whole <= double(budget_step_cap())) return whole;
  FactorHolder parts(p.ctx());
  if (!fmpz_mpoly_factor_squarefree(parts.f, p.get(), p.raw_ctx())) return whole;
  budget_step_or_throw();
  double steps = 0;
  for (slong i = 0; i < parts.f->num; ++i) steps += factoring_steps(parts.f->poly + i, p.raw_ctx());
  return steps;
}

}  // namespace

std::expected<MultiPolyFactorization, FactorErrorKind> MultiPoly::factor_z() const {
  const MultiPoly& p = *this;
  if (p.is_zero()) return std::unexpected(FactorErrorKind::ZeroPolynomial);
  if (!flint_sized(p)) return std::unexpected(FactorErrorKind::FlintFailure);
  const FmpzMpoly& fp = p.flint();
  const auto& ctx = fp.ctx();
  budget_step_or_throw();
  // The work holds a copy of p (sharing its FLINT form): it may end after this call.
  auto fac = run_priced_call(factoring_price(fp), [p]() -> std::unique_ptr<FactorHolder> {
    const FmpzMpoly& form = p.flint();
    auto f = std::make_unique<FactorHolder>(form.ctx());
    if (!fmpz_mpoly_factor(f->f, form.get(), form.raw_ctx()) || fmpz_cmp_ui(f->f->constant_den, 1) != 0) return nullptr;
    return f;
  });
  if (!fac) return std::unexpected(FactorErrorKind::FlintFailure);
  MultiPolyFactorization out;
  Fmpz unit;
  fmpz_mpoly_factor_get_constant_fmpz(unit.get(), fac->f, ctx->get());
  out.unit = integer_from_fmpz(unit);
  for (slong i = 0; i < fmpz_mpoly_factor_length(fac->f, ctx->get()); ++i) {
    auto base = std::make_unique<FmpzMpoly>(ctx);
    fmpz_mpoly_factor_get_base(base->get(), fac->f, i, ctx->get());
    const slong e = fmpz_mpoly_factor_get_exp_si(fac->f, i, ctx->get());
    out.factors.emplace_back(MultiPoly::from_flint(p.vars, std::move(base)), uint32_t(e));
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
  return acc == p;
}

}  // namespace quorvane
