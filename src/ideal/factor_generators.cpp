#include "ideal/factor_generators.hpp"

#include <algorithm>
#include <cmath>

#include "budget/budget_step.hpp"
#include "flint/poly_factor.hpp"
#include "poly/multipoly.hpp"
#include "poly/size_limits.hpp"

namespace quorvane::ideal {

namespace {

// Dense coefficients by the exponent of `slot`; refused when a term is not
// univariate in it, or (as a factorisation failure) when the degree is past
// what FLINT is handed.
std::expected<std::vector<mpq_class>, GbFailure> dense_in(const GbPoly& p, size_t slot) {
  uint32_t top = 0;
  for (const auto& [e, c] : p.terms) {
    if (e.size() != p.n_vars || slot >= e.size()) return std::unexpected(GbFailure{unsupported(kNotUnivariate)});
    for (size_t k = 0; k < e.size(); ++k)
      if (k != slot && e[k] != 0) return std::unexpected(GbFailure{unsupported(kNotUnivariate)});
    top = std::max(top, e[slot]);
  }
  if (top >= kMaxFlintDegree) return std::unexpected(GbFailure{unsupported(kUnivariateFactorFailed)});
  std::vector<mpq_class> out(size_t(top) + 1);
  for (const auto& [e, c] : p.terms) out[e[slot]] = c;
  return out;
}

GbPoly from_integer_coefficients(const std::vector<mpz_class>& c, size_t slot, size_t n, const mpz_class& divisor) {
  GbPoly out = GbPoly::zero(n);
  for (size_t k = 0; k < c.size(); ++k) {
    if (c[k] == 0) continue;
    Exponents e(n, 0);
    e[slot] = uint32_t(k);
    out.terms.emplace(std::move(e), mpq_class(c[k], divisor));
  }
  for (auto& [e, v] : out.terms) v.canonicalize();
  return out;
}

// A single FLINT call the budget cannot stop is charged its estimated work
// in steps before it is made, and refused as an exhausted budget when that
// passes the step limit: the limit, not a fixed size, says how large a call
// may be (about 2^26 steps to a second of work).
std::expected<void, GbFailure> charge_unstoppable_call(double estimated_steps) {
  const uint64_t cap = budget_step_cap();
  if (estimated_steps > double(cap))
    return std::unexpected(cap_exhausted(cap, estimated_steps >= 0x1p64 ? UINT64_MAX : uint64_t(estimated_steps)));
  return {};
}

// The staged univariate factoriser with the budget asked between its stages;
// an exhausted budget comes back as the engine's failure, a signal (Ctrl-C)
// unwinds to the binding as the engine's poll lets it.
std::expected<FmpzPolyFactors, GbFailure> polled_factor(const FmpzPoly& p) {
  const double steps = zassenhaus_steps(p.degree(), std::abs(fmpz_poly_max_bits(p.get())));
  if (auto c = charge_unstoppable_call(steps); !c) return std::unexpected(c.error());
  try {
    auto f = factor_charged(p, budget_step_or_throw, charge_unstoppable_call_or_throw);
    if (!f) return std::unexpected(GbFailure{unsupported(kUnivariateFactorFailed)});
    return std::move(*f);
  } catch (const BudgetExhausted& e) {
    if (e.signal_pending) throw;
    return std::unexpected(GbFailure{e.error});
  }
}

// The factors over Z of p, univariate in `slot`, by the polled factoriser.
std::expected<FmpzPolyFactors, GbFailure> polled_factors_in(const GbPoly& p, size_t slot) {
  auto dense = dense_in(p, slot);
  if (!dense) return std::unexpected(dense.error());
  auto model = integer_model(*dense);
  if (!model) return std::unexpected(GbFailure{unsupported(kNoIntegerModel)});
  return polled_factor(*model);
}

// The one slot a non-constant generator uses, if it uses one only.
std::optional<size_t> only_slot(const GbPoly& f) {
  std::optional<size_t> slot;
  for (const auto& [e, c] : f.terms)
    for (size_t k = 0; k < e.size(); ++k) {
      if (e[k] == 0) continue;
      if (slot && *slot != k) return std::nullopt;
      slot = k;
    }
  return slot;
}

// From this degree on a generator in one variable goes to the staged
// factoriser, which polls between its stages (FLINT's multivariate one is a
// single call: seconds for (x + 1)^1024 - 1, unstoppable). Below it that call
// takes milliseconds, and its order of factors, which is the order of the
// components, is kept.
constexpr uint32_t kPolledFactorDegree = 64;

// The monic factors of a generator in `slot` of degree kPolledFactorDegree or
// more, in an order of their own (FLINT's multivariate order is not a sort):
// the variable first, then by multiplicity, degree, and the integer
// coefficients from the top.
std::expected<FactorList, GbFailure> polled_univariate_factors(const GbPoly& f, size_t slot, MonomialOrder order) {
  auto f_z = polled_factors_in(f, slot);
  if (!f_z) return std::unexpected(f_z.error());
  using Entry = std::pair<std::vector<mpz_class>, uint32_t>;
  std::vector<Entry> entries;
  for (const auto& [q, mult] : f_z->factors)
    if (q.degree() >= 1) entries.emplace_back(q.coefficients(), mult);
  // The variable itself first, as FLINT's multivariate factoriser lists it.
  const auto is_variable = [](const Entry& e) { return e.first.size() == 2 && e.first[0] == 0; };
  std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
    if (is_variable(a) != is_variable(b)) return is_variable(a);
    if (a.second != b.second) return a.second < b.second;
    if (a.first.size() != b.first.size()) return a.first.size() < b.first.size();
    return std::lexicographical_compare(a.first.rbegin(), a.first.rend(), b.first.rbegin(), b.first.rend());
  });
  FactorList out;
  for (const auto& [c, mult] : entries)
    out.emplace_back(from_integer_coefficients(c, slot, f.n_vars, 1).make_monic(order), mult);
  return out;
}

// FLINT's multivariate factoriser is one call the budget cannot stop; it is
// charged 512 steps per unit of the generator's total degree times its number
// of terms, so that the default step limit hands it generators up to 2^17,
// where it takes about a second at most (((x + y + 1)^60 - 1)·y, near it).
// The charge is no higher so that generators of high degree but few terms,
// such as (x + 1)^300 - y, which factor in milliseconds, still answer; 12 is
// the largest the test suite hands over.
constexpr double kMultivariateFactorStepsPerUnit = 512;

}  // namespace

std::optional<FmpzPoly> integer_model(const std::vector<mpq_class>& coefficients) {
  size_t len = coefficients.size();
  while (len > 0 && coefficients[len - 1] == 0) --len;
  if (len == 0) return std::nullopt;
  mpz_class l = 1;
  for (size_t k = 0; k < len; ++k) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), coefficients[k].get_den_mpz_t());
  std::vector<mpz_class> ints(len);
  mpz_class g = 0;
  for (size_t k = 0; k < len; ++k) {
    ints[k] = coefficients[k].get_num() * (l / coefficients[k].get_den());
    mpz_gcd(g.get_mpz_t(), g.get_mpz_t(), ints[k].get_mpz_t());
  }
  if (g != 0)
    for (mpz_class& v : ints) mpz_divexact(v.get_mpz_t(), v.get_mpz_t(), g.get_mpz_t());
  return FmpzPoly::from_coefficients(ints);
}

std::expected<std::optional<FactorList>, GbFailure> factor_principal_generator(const GbPoly& f,
                                                                                MonomialOrder order) {
  using Out = std::optional<FactorList>;
  if (f.n_vars == 0 || f.is_zero()) return Out();
  uint64_t degree = 0;
  for (const auto& [e, c] : f.terms) degree = std::max(degree, total_degree(e));
  if (const auto slot = only_slot(f); slot && degree >= kPolledFactorDegree) {
    auto factors = polled_univariate_factors(f, *slot, order);
    if (!factors) return std::unexpected(factors.error());
    return Out(std::move(*factors));
  }
  if (auto c = charge_unstoppable_call(double(degree) * double(f.terms.size()) * kMultivariateFactorStepsPerUnit); !c)
    return std::unexpected(c.error());
  if (auto t = poll(); !t) return std::unexpected(t.error());
  mpz_class l = 1;
  for (const auto& [e, c] : f.terms) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), c.get_den_mpz_t());
  std::vector<ExprId> slots(f.n_vars);
  for (size_t i = 0; i < slots.size(); ++i) slots[i] = expr_id(uint32_t(i));
  MultiPoly m{slots, {}};
  for (const auto& [e, c] : f.terms) {
    ExpVec v = e;
    while (!v.empty() && v.back() == 0) v.pop_back();
    m.mutable_terms().emplace(std::move(v), mpz_class(c.get_num() * (l / c.get_den())));
  }
  auto factors = m.factor_z();
  if (!factors) return Out();
  FactorList out;
  for (const auto& [base, mult] : factors->factors) {
    GbPoly g = GbPoly::zero(f.n_vars);
    for (const auto& [v, c] : base.terms()) {
      Exponents e = v;
      e.resize(f.n_vars, 0);
      g.terms.emplace(std::move(e), mpq_class(c));
    }
    if (g.terms.size() == 1 && total_degree(g.terms.begin()->first) == 0) continue;
    out.emplace_back(g.make_monic(order), mult);
  }
  return Out(std::move(out));
}

std::expected<FactorList, GbFailure> univariate_factors(const GbPoly& p, size_t slot, size_t n) {
  if (slot >= n) return std::unexpected(GbFailure{unsupported(kNotUnivariate)});
  auto f = polled_factors_in(p, slot);
  if (!f) return std::unexpected(f.error());
  FactorList out;
  for (const auto& [q, mult] : f->factors) {
    if (q.degree() < 1) continue;
    const std::vector<mpz_class> c = q.coefficients();
    out.emplace_back(from_integer_coefficients(c, slot, n, c.back()), mult);
  }
  return out;
}

std::expected<GbPoly, GbFailure> squarefree_part(const GbPoly& u, size_t slot, size_t n, MonomialOrder order) {
  auto dense = dense_in(u, slot);
  if (!dense) return std::unexpected(dense.error());
  auto model = integer_model(*dense);
  if (!model) return GbPoly::zero(n);
  const FmpzPoly s = FmpzPoly::div(*model, FmpzPoly::gcd(*model, model->derivative()));
  return from_integer_coefficients(s.coefficients(), slot, n, 1).make_monic(order);
}

}  // namespace quorvane::ideal
