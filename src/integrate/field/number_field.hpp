#pragma once
// Algebraic number fields K = Q[t]/(m) and dense polynomials in x over them.
// An element is a QPoly in t, kept reduced modulo m; a KPoly is a list of
// elements, constant term first. The Euclidean loops poll the cancel flag and
// the budget; a stop is reported as such, never as "not decidable in K".
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "budget/budget_step.hpp"
#include "integrate/field/fpoly.hpp"

namespace quorvane {

using KElem = QPoly;
using KPoly = std::vector<KElem>;

// Why a number-field computation gave no answer: either the budget or cancel
// flag stopped it (budget set), or the step cannot be carried out in K (a
// leading coefficient that is a zero divisor when m is reducible, a remainder
// that should vanish and does not, a zero divisor polynomial).
struct KStop {
  std::optional<BudgetError> budget;
};
template <class T>
using KResult = std::expected<T, KStop>;

// Largest degree of m accepted for a field; larger fields are refused by
// whoever builds them.
inline constexpr int64_t kMaxFieldDegree = 256;

bool qpoly_is_zero(const QPoly& a);
bool qpoly_slice_is_zero(const mpq_class* first, size_t count);
KPoly kpoly_trim(KPoly p);
int64_t kpoly_degree(const KPoly& p);
bool kpoly_eq(const KPoly& a, const KPoly& b);

struct NumberField {
  QPoly m;  // deg m ≥ 1, not necessarily monic or irreducible
  // The priced library calls made in this field (its inverses), shared by its
  // copies and held together to the step limit: the coefficients of a
  // Euclidean loop over K can grow so that each inverse takes seconds, and a
  // poll between them would not stop a caller that set no budget.
  std::shared_ptr<WorkMeter> work = std::make_shared<WorkMeter>();

  // Elements.
  KElem reduce(const QPoly& p) const;
  KElem from_int(int64_t n) const;
  KElem from_rational(const mpq_class& r) const;
  KElem add(const KElem& a, const KElem& b) const;
  KElem sub(const KElem& a, const KElem& b) const;
  KElem mul(const KElem& a, const KElem& b) const;
  KElem neg(const KElem& a) const;
  // None when a is not invertible (a = 0, or gcd(a, m) of positive degree).
  // Throws BudgetExhausted when its price takes `work` past the step limit.
  std::optional<KElem> inv(const KElem& a) const;
  std::vector<std::vector<mpq_class>> mul_matrix(const KElem& a) const;
  // Tr(a) = Σ a_k·Tr(t^k), the power sums Tr(t^k) of the roots of m from
  // Newton's identities: the diagonal of the multiplication matrix, without it.
  mpq_class trace(const KElem& a) const;
  std::vector<mpq_class> power_sums(size_t count) const;
  mpq_class trace_with(const std::vector<mpq_class>& sums, const KElem& a) const;

  // Polynomials in x.
  KPoly poly_add(const KPoly& a, const KPoly& b) const;
  KPoly poly_sub(const KPoly& a, const KPoly& b) const;
  KPoly poly_mul(const KPoly& a, const KPoly& b) const;
  KPoly poly_scale(const KPoly& p, const KElem& c) const;
  KPoly poly_derivative(const KPoly& p) const;
  // Binary powering; the caller bounds deg p · e (InternalError past the
  // dense size limit).
  KPoly poly_pow(const KPoly& p, uint64_t e) const;
  KResult<std::pair<KPoly, KPoly>> poly_divrem(const KPoly& a, const KPoly& b) const;
  KResult<KPoly> poly_rem(const KPoly& a, const KPoly& b) const;
  KResult<KPoly> poly_exact_div(const KPoly& a, const KPoly& b) const;
  // The monic gcd, found modulo primes and accepted when it divides both
  // exactly; undecided when a divisor's leading coefficient is a zero divisor.
  KResult<KPoly> poly_gcd(const KPoly& a, const KPoly& b) const;
  KResult<std::tuple<KPoly, KPoly, KPoly>> poly_ext_gcd(const KPoly& a, const KPoly& b) const;
  KResult<KPoly> poly_inv_mod(const KPoly& a, const KPoly& b) const;
  KResult<KPoly> poly_monic(const KPoly& p) const;
  KPoly poly_integrate(const KPoly& p) const;
  KElem poly_eval(const KPoly& p, const KElem& c) const;
  KPoly poly_from_qpoly(const QPoly& p) const;
  // Coefficient i is a_i − b_i·t for i in [0, count).
  KPoly poly_a_minus_t_b(const QPoly& a, const QPoly& b, size_t count) const;
  // Σ_i Tr(p_i)·x^i: the sum of p's conjugates when m is irreducible.
  QPoly poly_trace(const KPoly& p) const;
};

// A field from its defining polynomial: none when deg m < 1 or above the cap.
std::optional<NumberField> make_number_field(QPoly m);

}  // namespace quorvane
