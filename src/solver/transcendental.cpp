#include "solver/transcendental.hpp"

#include <mpfr.h>

#include <algorithm>

#include "budget/budget.hpp"
#include "kernel/numbers.hpp"
#include "solver/transcendental_analysis.hpp"

namespace quorvane::solver {

namespace {

constexpr const char* kInverseTrig[] = {"asin", "acos", "atan"};

void dedupe(std::vector<HeadOccurrence>& heads) {
  std::vector<HeadOccurrence> out;
  for (const auto& h : heads)
    if (std::none_of(out.begin(), out.end(), [&](const HeadOccurrence& o) { return o.node == h.node; })) out.push_back(h);
  heads = std::move(out);
}

ExprId minus(ExprId e, ExprPool& pool) {
  const ExprId m1 = pool.integer_i32(-1);
  return pool.mul({m1, e});
}

// The u with c·u + d = 0: exact when both are rational constants, else raw.
ExprId linear_value(ExprId c, ExprId d, ExprPool& pool) {
  auto cq = eval_rational_constant(c, pool);
  auto dq = eval_rational_constant(d, pool);
  if (cq && dq && *cq != 0) return pool.from_rational(-*dq / *cq);
  const ExprId neg_d = minus(d, pool);
  const ExprId m1 = pool.integer_i32(-1);
  const ExprId inv = pool.intern(node::Pow{c, m1});
  return pool.mul({neg_d, inv});
}

// x with a·x + b = f, raw: (f + (−1)·b)·a^(−1).
ExprId invert_affine(ExprId a, ExprId b, ExprId f, ExprPool& pool) {
  const ExprId neg_b = minus(b, pool);
  const ExprId num = pool.add({f, neg_b});
  const ExprId m1 = pool.integer_i32(-1);
  const ExprId inv = pool.pow(a, m1);
  return pool.mul({num, inv});
}

bool mentions(ExprId e, ExprId target, const ExprPool& pool) { return e == target || contains_subterm(e, target, pool, 0); }

std::optional<std::vector<ExprId>> trig_route(ExprPool& pool, ExprId expr, ExprId var) {
  std::vector<HeadOccurrence> heads;
  if (!collect_trig_heads(expr, var, pool, 0, heads)) return std::nullopt;
  dedupe(heads);
  if (heads.size() != 1) return std::nullopt;
  const HeadOccurrence h = heads[0];
  auto g = linear_in_var(h.argument, var, pool);
  if (!g) return std::nullopt;
  const ExprId u = pool.symbol("__u_trig__", Domain::Real);
  auto replaced = replace_subexpr(expr, h.node, u, pool);
  if (!replaced) return std::nullopt;
  auto form = linear_in_placeholder(*replaced, u, pool);
  if (!form) return std::nullopt;
  if (auto cf = linear_in_var(form->coefficient, var, pool)) {
    if (!is_zero_value(cf->coefficient, pool)) return std::nullopt;
  } else if (mentions(form->coefficient, var, pool)) {
    return std::nullopt;
  }
  if (!independent_of_var(form->rest, var, pool)) return std::nullopt;
  if (is_zero_value(form->coefficient, pool)) return std::nullopt;
  const ExprId v = linear_value(form->coefficient, form->rest, pool);
  if (trig_value_in_domain(h.tag, v, pool) == 0) return std::vector<ExprId>{};
  const ExprId f = pool.func(kInverseTrig[h.tag], {v});
  return std::vector<ExprId>{invert_affine(g->coefficient, g->rest, f, pool)};
}

std::optional<std::vector<ExprId>> lambert_route(ExprPool& pool, ExprId expr, ExprId var) {
  std::vector<HeadOccurrence> heads;
  if (!collect_exp_heads(expr, var, pool, 0, heads)) return std::nullopt;
  dedupe(heads);
  if (heads.size() != 1) return std::nullopt;
  const HeadOccurrence h = heads[0];
  auto g = linear_in_var(h.argument, var, pool);
  if (!g || is_zero_value(g->coefficient, pool)) return std::nullopt;
  const ExprId w = pool.symbol("__e_lambert__", Domain::Real);
  auto replaced = replace_subexpr(expr, h.node, w, pool);
  if (!replaced) return std::nullopt;
  auto form = linear_in_placeholder(*replaced, w, pool);
  if (!form) return std::nullopt;
  if (!independent_of_var(form->rest, var, pool) || depends_on(form->coefficient, w, pool, 0)) return std::nullopt;
  auto k = rational_ratio(form->coefficient, h.argument, var, pool);
  if (!k || depends_on(*k, var, pool, 0) || is_zero_value(*k, pool)) return std::nullopt;
  const ExprId v = linear_value(*k, form->rest, pool);
  if (lambert_value_in_domain(v, pool) == 0) return std::vector<ExprId>{};
  const ExprId f = pool.func("lambert_w", {v});
  return std::vector<ExprId>{invert_affine(g->coefficient, g->rest, f, pool)};
}

std::optional<std::vector<ExprId>> polynomial_route(ExprPool& pool, ExprId expr, ExprId var) {
  std::vector<HeadOccurrence> heads;
  if (!collect_exp_log_heads(expr, var, pool, 0, heads)) return std::nullopt;
  dedupe(heads);
  if (heads.size() != 1) return std::nullopt;
  const HeadOccurrence h = heads[0];
  auto g = linear_in_var(h.argument, var, pool);
  if (!g) return std::nullopt;
  const ExprId u = pool.symbol("__u_kernel__", Domain::Real);
  auto replaced = replace_subexpr(expr, h.node, u, pool);
  if (!replaced || mentions(*replaced, var, pool) || mentions(*replaced, h.node, pool)) return std::nullopt;
  CoefficientMap map;
  if (!accumulate_polynomial(*replaced, u, mpq_class(1), pool, 0, map)) return std::nullopt;
  std::erase_if(map, [](const auto& dc) { return dc.second == 0; });
  const uint32_t D = map.empty() ? 0 : map.rbegin()->first;
  if (D > 2) return std::nullopt;
  std::vector<mpq_class> c(D + 1, mpq_class(0));
  for (const auto& [d, q] : map) c[d] = q;
  size_t r = 0;
  for (size_t i = c.size(); i-- > 0;)
    if (c[i] != 0) {
      r = i;
      break;
    }
  std::vector<mpq_class> roots;
  if (r == 1) {
    roots.push_back(-c[0] / c[1]);
  } else if (r == 2) {
    const mpq_class disc = c[1] * c[1] - (4 * c[2]) * c[0];
    if (disc >= 0) {
      if (!mpz_perfect_square_p(disc.get_num_mpz_t()) || !mpz_perfect_square_p(disc.get_den_mpz_t())) return std::nullopt;
      mpq_class s;
      mpz_sqrt(s.get_num_mpz_t(), disc.get_num_mpz_t());
      mpz_sqrt(s.get_den_mpz_t(), disc.get_den_mpz_t());
      s.canonicalize();
      const mpq_class r1 = (-c[1] + s) / (2 * c[2]), r2 = (-c[1] - s) / (2 * c[2]);
      roots.push_back(r1);
      if (r2 != r1) roots.push_back(r2);
    }
  }
  std::vector<ExprId> out;
  for (const mpq_class& rho : roots) {
    const bool is_log = h.tag == 1;
    if (!is_log && rho <= 0) continue;
    const ExprId n = pool.from_rational(rho);
    const ExprId f = pool.func(is_log ? "exp" : "log", {n});
    out.push_back(invert_affine(g->coefficient, g->rest, f, pool));
  }
  return out;
}

}  // namespace

int trig_value_in_domain(int kind, ExprId value, const ExprPool& pool) {
  auto q = eval_rational_constant(value, pool);
  if (!q) return 2;
  if (kind == 2) return 1;
  // Exact: sin x = 1 + 10^-30 has no real solution.
  return abs(*q) <= 1 ? 1 : 0;
}

int lambert_value_in_domain(ExprId value, const ExprPool& pool) {
  auto q = eval_rational_constant(value, pool);
  if (!q) return 2;
  if (*q >= 0) return 1;
  // v ≥ −1/e, decided exactly: −1/e is irrational, so enclosures of e·v + 1
  // at growing precision separate it from 0 (v·e ≥ −1 ⇔ e·v + 1 ≥ 0).
  for (mpfr_prec_t prec = 128; prec <= (mpfr_prec_t(1) << 16); prec *= 2) {
    budget_poll();
    Mpfr e_lo(prec), e_hi(prec), lo(prec), hi(prec), qv(prec);
    Mpfr one(prec);
    mpfr_set_ui(one.get(), 1, MPFR_RNDN);
    mpfr_exp(e_lo.get(), one.get(), MPFR_RNDD);
    mpfr_exp(e_hi.get(), one.get(), MPFR_RNDU);
    // v < 0: e·v is decreasing in e, so its range is [e_hi·v, e_lo·v].
    mpfr_set_q(qv.get(), q->get_mpq_t(), MPFR_RNDD);
    mpfr_mul(lo.get(), e_hi.get(), qv.get(), MPFR_RNDD);
    mpfr_set_q(qv.get(), q->get_mpq_t(), MPFR_RNDU);
    mpfr_mul(hi.get(), e_lo.get(), qv.get(), MPFR_RNDU);
    if (mpfr_cmp_si(lo.get(), -1) >= 0) return 1;
    if (mpfr_cmp_si(hi.get(), -1) < 0) return 0;
  }
  return 2;
}

std::optional<std::vector<ExprId>> solve_transcendental(ExprPool& pool, ExprId expr, ExprId var) {
  if (auto r = trig_route(pool, expr, var)) return r;
  if (auto r = lambert_route(pool, expr, var)) return r;
  return polynomial_route(pool, expr, var);
}

}  // namespace quorvane::solver
