/*
 * Carries a proved recurrence over Q(q) to a primitive d-th root of unity at one value of n. The
 * sums S(n..n+J) and the coefficients are first computed exactly in Q(q) and checked against each
 * other, then reduced modulo the cyclotomic polynomial. An unproved boundary gives Unknown and a
 * pole in a coefficient or sum gives Obstructed, while failed consistency checks throw.
 * side_conditions puts the outcome into words, including when the specialised recurrence says less
 * than the generic one.
 */
#include "qholonomic/specialize.hpp"

#include "budget/budget.hpp"
#include "qholonomic/cyclotomic.hpp"

namespace quorvane::qholonomic {

namespace {

using Status = QRootOfUnitySpecialization::Status;

// Collects coefficients by the power of q, so 1 - 2q³ becomes [1, 0, 0, -2]. Exponents of q^n and
// q^k are not looked at, so the input must already have been evaluated at concrete n and k. The
// zero polynomial ends up as an empty vector.
QPoly q_only_poly(const ZPoly& p) {
  QPoly out(size_t(std::max<int64_t>(p.degree(kVarQ), -1) + 1), mpq_class(0));
  for (size_t i = 0; i < p.length(); ++i) out[size_t(p.exps(i)[kVarQ])] += mpq_class(p.coeff(i));
  return qpoly_trimmed(out);
}

bool is_zero(const QPoly& p) { return qpoly_trimmed(p).empty(); }

std::string s(int64_t v) { return std::to_string(v); }

}  // namespace

std::pair<QPoly, QPoly> q_only_parts(const QFrac& f) { return {q_only_poly(f.num), q_only_poly(f.den)}; }

// An empty coefficient list is not vacuous: the recurrence must exist and have each coefficient
// reduce to zero.
bool QRootOfUnitySpecialization::is_vacuous() const {
  if (status != Status::Specializes || coefficients.empty()) return false;
  for (const QPoly& c : coefficients)
    if (!is_zero(c)) return false;
  return true;
}

// The last coefficient multiplies S(n+J), so only when it is nonzero can that value be solved for
// from the earlier ones.
bool QRootOfUnitySpecialization::leading_coefficient_survives() const {
  return status == Status::Specializes && !coefficients.empty() && !is_zero(coefficients.back());
}

// Unknown and Obstructed return early with their own statements. Otherwise the list opens with
// what was proved, adds each caveat that applies, and closes with the remark on the choice of
// root.
std::vector<std::string> QRootOfUnitySpecialization::side_conditions() const {
  const std::string D = std::to_string(d), N = std::to_string(n);
  if (status == Status::Unknown)
    return {"the specialisation was not decided: " + reason + ". Nothing follows about q = zeta_" + D};
  if (status == Status::Obstructed)
    return {"the specialisation at a primitive " + D + "-th root of unity is obstructed: " + reason +
                ". Nothing about the specialised sum or recurrence follows; the proved statement remains the Q(q) one "
                "with q transcendental",
            "an obstruction here is a proof that this route is blocked, not a proof that the specialised identity is "
            "false"};
  std::vector<std::string> out{
      "every coefficient a_i(q**" + N + ") and every sum S(" + N +
      "+i) was proved to have non-negative Phi_" + D + "-adic valuation, so the specialisation map at a primitive " +
      D + "-th root of unity is defined on all of them and carries the proved Q(q) recurrence to "
      "sum_i a_i(zeta^" + N + ")*S_zeta(" + N + "+i) = 0 in Q(zeta_" + D +
      "); the specialised identity was re-checked in exact cyclotomic arithmetic"};
  // The vacuous case is tested first because it also has a vanishing leading coefficient; the
  // weaker message would hide that nothing at all is constrained.
  if (is_vacuous())
    out.push_back("the specialised recurrence is VACUOUS: every a_i(zeta^" + N + ") vanishes at a primitive " + D +
                  "-th root of unity, so the statement is 0 = 0 and constrains nothing. The specialised sum values are "
                  "still correct");
  else if (coefficients.empty() || is_zero(coefficients.back()))
    out.push_back("the leading coefficient a_J(zeta^" + N + ") vanishes at a primitive " + D +
                  "-th root of unity, so the specialised recurrence does not determine the last value from the earlier "
                  "ones");
  if (!termwise_regular)
    out.push_back("at least one individual summand F(m, k) inside the window has a pole at a primitive " + D +
                  "-th root of unity: the reported S_zeta values are the images of the exact Q(q) sums, and are NOT the "
                  "sums of the specialised summands");
  if (support_shrinks())
    out.push_back("the support shrank under specialisation: " +
                  std::to_string(nonzero_terms - effective_support.size()) + " of the " +
                  std::to_string(nonzero_terms) + " terms that are non-zero in Q(q) vanish at a primitive " + D +
                  "-th root of unity (the q-Lucas phenomenon). The sum is still over the same window; the vanishing "
                  "terms simply contribute nothing");
  out.push_back(
      "zeta_d is any primitive d-th root of unity: the statement is an identity in Q(zeta_d) = Q[q]/(Phi_d(q)), so it "
      "holds for every primitive d-th root at once, not for one chosen embedding");
  return out;
}

// The steps run from the exact premise to the reduced identity, and the order matters: the Q(q)
// recurrence is confirmed at this n before anything is reduced, so a failure after reduction
// cannot be blamed on bad input sums.
QRootOfUnitySpecialization specialize_at_root_of_unity(const QZeilbergerCertificate& cert, int64_t d, int64_t n) {
  if (d < 1 || d > 512) invalid_input("the order of the root of unity must be between 1 and 512, got " + s(d));
  QRootOfUnitySpecialization out;
  out.d = uint32_t(d);
  out.n = n;
  out.modulus = cyclotomic_polynomial(uint32_t(d));
  const QPoly& phi = out.modulus;
  const BoundarySupport& b = cert.boundary;
  // Without a proved boundary the summed recurrence itself is not established, so the result is
  // returned as undecided and no sum is computed.
  if (!b.proved) {
    out.status = Status::Unknown;
    out.reason = "the generic boundary verdict is already \"unknown\", so there is no proved Q(q) recurrence for the "
                 "sum to specialise: " + b.reason;
    return out;
  }
  if (n < b.n_min)
    invalid_input("the boundary verdict covers n >= " + s(b.n_min) + ", so it cannot be specialised at n = " + s(n));
  const uint64_t J = cert.search.order;
  // Guards n + j for j up to J in the loops below.
  if (n > INT64_MAX - int64_t(J)) unsupported("shift overflow");
  const auto [lo, hi] = support_window_at(cert.term, n, b.n_min);
  out.window = {{lo, hi}};
  std::vector<QFrac> S;
  for (uint64_t j = 0; j <= J; ++j) S.push_back(sum_term(cert.term, n + int64_t(j), b.n_min));
  std::vector<QFrac> A;
  for (const ZPoly& a : cert.search.coeffs) {
    // The coefficients depend on q and q^n only, so the value passed for k has no effect and 0
    // serves.
    auto v = QFrac::from_poly(a).eval(n, 0);
    if (!v) fail(QHolonomicError::Kind::VerificationFailed, "a recurrence coefficient cannot be evaluated");
    A.push_back(*v);
  }
  // Must precede the loops below, which index A up to J.
  if (A.size() != J + 1)
    fail(QHolonomicError::Kind::VerificationFailed, "the certificate reports order " + std::to_string(J) +
                                                        " but carries " + std::to_string(A.size()) + " coefficients");
  QFrac premise;
  // Forms Σ a_i·S(n+i) in Q(q), where it has to be exactly zero.
  for (uint64_t i = 0; i <= J; ++i) premise = premise + A[i] * S[i];
  if (!premise.is_zero())
    fail(QHolonomicError::Kind::VerificationFailed,
         "the proved Q(q) recurrence does not annihilate the exact q-series sums at n = " + s(n) +
             "; refusing to specialise a premise that does not hold");
  // Valuations are recorded for all sums before any reduction, so an Obstructed result still
  // carries them.
  for (const QFrac& v : S) {
    auto [num, den] = q_only_parts(v);
    out.sum_valuations.push_back(phi_adic_valuation(phi, num, den));
  }
  std::vector<QPoly> cs, ss;
  // Coefficients are reduced before sums, so when both have poles the reason names a coefficient,
  // and the one with the lowest index.
  for (uint64_t i = 0; i <= J; ++i) {
    auto [num, den] = q_only_parts(A[i]);
    auto r = reduce_mod_phi(phi, num, den);
    if (!r) {
      out.status = Status::Obstructed;
      out.reason = "the recurrence coefficient a_" + std::to_string(i) + "(q**" + s(n) + ") has Phi_" + s(d) +
                   "-adic valuation " + s(*phi_adic_valuation(phi, num, den)) +
                   " (< 0), i.e. a pole at a primitive " + s(d) + "-th root of unity";
      return out;
    }
    cs.push_back(*r);
  }
  for (uint64_t i = 0; i <= J; ++i) {
    auto [num, den] = q_only_parts(S[i]);
    auto r = reduce_mod_phi(phi, num, den);
    if (!r) {
      out.status = Status::Obstructed;
      out.reason = "the sum S(" + s(n + int64_t(i)) + ") has Phi_" + s(d) + "-adic valuation " +
                   s(*phi_adic_valuation(phi, num, den)) + " (< 0), i.e. a pole at a primitive " + s(d) +
                   "-th root of unity";
      return out;
    }
    ss.push_back(*r);
  }
  // The reduction map should preserve the identity, so this repeats the sum in Q[q]/(Phi_d) as a
  // check on the arithmetic; a nonzero result is never returned.
  QPoly acc;
  for (uint64_t i = 0; i <= J; ++i) acc = cyclotomic_add(phi, acc, cyclotomic_mul(phi, cs[i], ss[i]));
  if (!is_zero(acc))
    fail(QHolonomicError::Kind::VerificationFailed, "the specialised recurrence failed its own re-check in Q(zeta_" +
                                                        s(d) + ") at n = " + s(n) + "; refusing to return it");
  // Poles of single summands can cancel in the sum, so this is a separate question from the
  // reductions above. It looks at the windows of all rows n..n+J and stops at the first summand
  // that has no value or a pole.
  out.termwise_regular = true;
  for (uint64_t j = 0; j <= J && out.termwise_regular; ++j) {
    const int64_t m = n + int64_t(j);
    const auto [lm, hm] = support_window_at(cert.term, m, b.n_min);
    for (int64_t k = lm; k <= hm; ++k) {
      budget_poll();
      auto v = summand_value(cert.term, m, k);
      if (!v) {
        out.termwise_regular = false;
        break;
      }
      auto [num, den] = q_only_parts(*v);
      if (!reduce_mod_phi(phi, num, den)) {
        out.termwise_regular = false;
        break;
      }
    }
  }
  // Counts over the window of row n alone. For the term qbinomial(n, k) at n = 2 and d = 2 the
  // values are 1, 1 + q, 1; since Phi_2 = 1 + q the middle one vanishes, leaving nonzero_terms = 3
  // and effective_support = {0, 2}. The support is never larger than the count, so the difference
  // in side_conditions cannot wrap.
  for (int64_t k = lo; k <= hi; ++k) {
    budget_poll();
    auto v = summand_value(cert.term, n, k);
    if (!v || v->is_zero()) continue;
    ++out.nonzero_terms;
    auto [num, den] = q_only_parts(*v);
    auto r = reduce_mod_phi(phi, num, den);
    if (r && !is_zero(*r)) out.effective_support.push_back(k);
  }
  // Set only once every check has passed; an Obstructed or Unknown result therefore leaves
  // sum_values and coefficients unfilled.
  out.status = Status::Specializes;
  out.sum_values = std::move(ss);
  out.coefficients = std::move(cs);
  return out;
}

}  // namespace quorvane::qholonomic
