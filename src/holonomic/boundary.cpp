/*
 * Decides what recurrence a sum satisfies once a telescoping identity in k is added up over a
 * range whose limits are affine in n, and words the result. boundary_at parses the limits, the
 * term and the certificate, gathers endpoint values of G = R*F and range corrections into one
 * list, looks for poles inside the range, and then lets decide_boundary judge the list. An input
 * that does not parse or an endpoint that cannot be evaluated ends the run early with an Unknown
 * verdict and its reason. The text methods read nothing but the stored verdict fields.
 */
#include "holonomic/boundary.hpp"

#include <variant>

#include "budget/budget.hpp"
#include "holonomic/gosper_form.hpp"
#include "holonomic/recurrence_start.hpp"
#include "holonomic/to_expr.hpp"
#include "kernel/display.hpp"

namespace quorvane::holonomic {

namespace {

// Compared with order * (|slope of k_lo| + |slope of k_hi|), the corrections needed by the highest
// shift alone. Lower shifts add their own: order 2 over 0..n counts 2 here, while 1 + 2 = 3 terms
// are collected.
constexpr int64_t kMaxCorrections = 256;

// A summation limit as slope*n + constant.
struct AffineLimit {
  int64_t slope = 0;
  int64_t constant = 0;
};

// Yields the limit or a message that does not say which limit failed; boundary_at puts "lower
// limit" or "upper limit" in front.
std::variant<AffineLimit, std::string> affine_limit(ExprId limit, ExprId n, ExprId k, const ExprPool& pool) {
  const std::string quoted = "`" + message_text(pool, limit) + "`";
  auto aff = parse_affine_nk(pool, limit, n, k);
  if (!aff) return quoted + " is not an integer-affine function of n";
  if (aff->b != 0) return quoted + " depends on the summation index k";
  if (aff->c.get_den() != 1) return quoted + " has a non-integer constant part";
  // Must come before get_si below, which would silently truncate a larger value.
  if (!mpz_fits_slong_p(aff->c.get_num_mpz_t())) return std::string("the constant part is too large");
  return AffineLimit{aff->a, aff->c.get_num().get_si()};
}

// Writes the sum over j = a..b as signed offsets, with a reversed range counted negatively. (1, 2)
// gives +1 and +2 with sign 1; (1, -2) gives -1 and 0 with sign -1; b = a - 1 gives nothing.
std::vector<std::pair<int64_t, int>> range_shift_offsets(int64_t a, int64_t b) {
  std::vector<std::pair<int64_t, int>> out;
  if (a <= b)
    for (int64_t j = a; j <= b; ++j) out.emplace_back(j, 1);
  else
    for (int64_t j = b + 1; j <= a - 1; ++j) out.emplace_back(j, -1);
  return out;
}

// Accepts a coefficient only if it is free of k, by requiring degree 0 in k above and below; the
// quotient of the two constant terms is then the element of Q(n).
std::optional<RatUniFrac> coefficient_in_qn(ExprId e, ExprId n, ExprId k, const ExprPool& pool) {
  auto f = expr_to_qnkfrac(pool, e, n, k);
  if (!f) return std::nullopt;
  if (f->num.is_zero()) return RatUniFrac::zero();
  if (f->num.degree() != 0 || f->den.degree() != 0) return std::nullopt;
  return RatUniFrac::div(f->num.c[0], f->den.c[0]);
}

// Whether the point f*n + g lies in [lo, hi] for every large n.
bool eventually_within(int64_t f, int64_t g, const AffineLimit& lo, const AffineLimit& hi) {
  // For large n the slopes decide, and the constants matter only when slopes tie. The point n + 1
  // is outside an upper limit n (1 > 0) but inside n + 1.
  const bool above = f > lo.slope || (f == lo.slope && g >= lo.constant);
  const bool below = f < hi.slope || (f == hi.slope && g <= hi.constant);
  return above && below;
}

// Whether a real root alpha(n) = (p*n + q)/r can lie between the limits for large n.
bool may_fall_within(const mpq_class& slope, const AffineLimit& lo, const AffineLimit& hi) {
  // Constants are ignored, so a root running parallel to a limit counts as possibly inside; the
  // error is towards an open verdict.
  return slope >= lo.slope && slope <= hi.slope;
}

// The certificate's poles between k_lo and k_hi + 1: a telescoping sum over a
// range through a point where G = R*F is unbounded proves nothing. Integer
// points are evaluated exactly; a factor whose zeros may be integers inside
// the range for infinitely many n leaves the verdict open.
std::optional<std::string> interior_pole(const QnkFrac& r, const HyperTerm& f, const AffineLimit& lo,
                                         const AffineLimit& hi, ExprId n, ExprPool& pool) {
  if (r.den.degree() < 1) return std::nullopt;
  auto factors = irreducible_k_factors(r.den);
  if (!factors) return "the certificate's denominator could not be factored to place its poles";
  for (const auto& q : *factors) {
    budget_poll();
    if (q.degree() != 1)
      return "the certificate's denominator has a factor of degree " + std::to_string(q.degree()) +
             " in k whose zeros were not placed relative to the summation range";
    // The factor is c1*k + c0 with c1 nonzero, since its degree was just checked to be 1; its zero
    // is k = -c0/c1.
    const RatUniFrac alpha = RatUniFrac::neg(*RatUniFrac::div(q.c[0], q.c[1]));
    const std::string where = "k = " + message_text(pool, ratunifrac_to_expr(pool, n, alpha));
    // Placement below handles only poles of the form s*n + c. A denominator in n or a power above
    // n^1 leaves the verdict open.
    if (alpha.den.size() != 1 || alpha.num.size() > 2)
      return "the certificate has a pole at " + where + ", which was not placed relative to the summation range";
    const mpq_class s = ratunipoly_coeff(alpha.num, 1), c = ratunipoly_coeff(alpha.num, 0);
    // A fractional slope can still hit integers for some n: k = n/2 lies in 0..n at each even n,
    // so the slope test 0 <= 1/2 <= 1 stops the proof.
    if (s.get_den() != 1) {
      if (may_fall_within(s, lo, hi))
        return "the certificate has a pole at " + where +
               ", an integer inside the summation range for infinitely many n";
      continue;
    }
    if (c.get_den() != 1) continue;  // never an integer
    if (!mpz_fits_slong_p(s.get_num_mpz_t()) || !mpz_fits_slong_p(c.get_num_mpz_t())) continue;
    const int64_t fs = s.get_num().get_si(), gc = c.get_num().get_si();
    if (!eventually_within(fs, gc, lo, hi)) continue;
    // A pole of R alone does not refuse the point, because F may vanish there; what counts is
    // whether the product R*F has a value at shift 0.
    const EndpointValue v = endpoint_value(r, f, 0, fs, gc);
    if (v.kind == EndpointValue::Kind::Refused)
      return "the certificate has a pole inside the summation range at " + where + ": " + v.refusal;
  }
  return std::nullopt;
}

}  // namespace

const char* BoundaryVerdict::name() const {
  switch (kind) {
    case Kind::Vanishes: return "vanishes";
    case Kind::Nonzero: return "nonzero";
    default: return "unknown";
  }
}

std::string BoundaryVerdict::certificate_reason() const {
  if (kind == Kind::Vanishes)
    return "the boundary difference was proved to vanish in exact arithmetic" +
           (holds_from > 0 ? "; the recurrence holds for n >= " + std::to_string(holds_from) : std::string());
  if (kind == Kind::Nonzero)
    return "the boundary difference is not identically zero: b(" + std::to_string(witness) + ") != 0 in exact arithmetic";
  return reason;
}

// Differs from certificate_reason only in the Nonzero wording; the other kinds are passed on.
std::string BoundaryVerdict::boundary_at_reason() const {
  if (kind == Kind::Nonzero)
    return "the boundary difference is not identically zero: b(" + std::to_string(witness) + ") != 0";
  return certificate_reason();
}

// The result holds one sentence per verdict; optional clauses are appended to it instead of
// becoming further entries.
std::vector<std::string> BoundaryVerdict::reason_sentence(const std::string& range) const {
  if (kind == Kind::Vanishes)
    return {"the boundary difference for " + range +
            " was proved to vanish in exact arithmetic, so the homogeneous recurrence sum_i a_i(n)*S(n+i) = 0 holds "
            "for the sum; it is a statement about the integers n at which the summand, the certificate and the sum "
            "are all defined" +
            (holds_from > 0 ? "; below n = " + std::to_string(holds_from) +
                                  " the certificate has a pole in n or exact sums break the recurrence, so it is "
                                  "stated for n >= " + std::to_string(holds_from)
                            : std::string())};
  if (kind == Kind::Nonzero) {
    std::string sentence = "the boundary difference for " + range +
                           " does not vanish, so the recurrence for the sum is the inhomogeneous sum_i a_i(n)*S(n+i) "
                           "= b(n) with b(n) returned explicitly (b(" +
                           std::to_string(witness) + ") != 0 in exact arithmetic); the HOMOGENEOUS recurrence is FALSE "
                           "for this sum";
    if (!rhs_undefined_at.empty()) {
      std::string points;
      for (int64_t p : rhs_undefined_at) points += (points.empty() ? "" : ", ") + std::to_string(p);
      sentence += "; b(n) as returned has no value at n = " + points;
    }
    // When undefined points were listed just above, they already explain the later start, so the
    // pole clause is dropped. Points 0 and 3 with holds_from 4 read "has no value at n = 0, 3, so
    // the inhomogeneous recurrence is stated for n >= 4".
    if (holds_from > 0)
      sentence += (rhs_undefined_at.empty() ? "; below n = " + std::to_string(holds_from) +
                                                  " the certificate has a pole in n or exact sums break the recurrence"
                                            : std::string()) +
                  ", so the inhomogeneous recurrence is stated for n >= " + std::to_string(holds_from);
    return {sentence};
  }
  return {"the boundary difference for " + range + " could not be decided (" + reason +
          "); the certificate proves the telescoping identity in k and NOTHING follows about sum_k F(n,k) until this "
          "is discharged independently"};
}

std::string range_text(const ExprPool& pool, const SumRange& range) {
  return "k = " + message_text(pool, range.first) + ".." + message_text(pool, range.second);
}

// Summing sum_i a_i(n)*F(n+i,k) = G(n,k+1) - G(n,k) over k_lo(n)..k_hi(n) leaves G(n,k_hi+1) -
// G(n,k_lo) on the right. S(n+i), however, runs over the limits taken at n+i, so the summands by
// which the two ranges differ are added, weighted by a_i. The total is the b(n) that
// decide_boundary receives.
BoundaryVerdict boundary_at(const CertificateData& cert, ExprId term, ExprId n, ExprId k,
                            const std::optional<SumRange>& range, ExprPool& pool) {
  if (!range)
    return BoundaryVerdict::unknown(
        "the summation limits were not supplied, so there is no range over which to evaluate the boundary; pass "
        "(k_lo, k_hi) — the usual choice is k = 0..n");
  auto f = parse_hyper_term(pool, term, n, k);
  if (!f) return BoundaryVerdict::unknown("the summand did not re-parse as a proper hypergeometric term");
  auto r = expr_to_qnkfrac(pool, cert.certificate, n, k);
  if (!r) return BoundaryVerdict::unknown("the certificate did not re-parse as an element of Q(n)(k)");
  auto lo = affine_limit(range->first, n, k, pool);
  if (auto* m = std::get_if<std::string>(&lo)) return BoundaryVerdict::unknown("lower limit k_lo: " + *m);
  auto hi = affine_limit(range->second, n, k, pool);
  if (auto* m = std::get_if<std::string>(&hi)) return BoundaryVerdict::unknown("upper limit k_hi: " + *m);
  const AffineLimit L = std::get<AffineLimit>(lo), H = std::get<AffineLimit>(hi);
  // Slopes are widened before they are negated, because -INT64_MIN does not fit in 64 bits.
  const __int128 count =
      __int128(cert.order) * (__int128(L.slope < 0 ? -__int128(L.slope) : L.slope) +
                              __int128(H.slope < 0 ? -__int128(H.slope) : H.slope));
  if (count > kMaxCorrections) {
    // std::to_string takes no 128-bit integer, so the count is split into 64-bit halves and
    // rejoined with the factor 2^64.
    const mpz_class big = mpz_class(std::to_string(uint64_t(count >> 64))) * mpz_class("18446744073709551616") +
                          mpz_class(std::to_string(uint64_t(count)));
    return BoundaryVerdict::unknown("the summation limits move with n fast enough to need " + big.get_str() +
                                    " correction terms, past the supported limit of " + std::to_string(kMaxCorrections));
  }
  // The code below reads a_i for i = 0..order and forms H.constant + 1, so a coefficient list of
  // another length or a constant of INT64_MAX has to stop here.
  if (cert.coeffs.size() != cert.order + 1 || H.constant == INT64_MAX)
    return BoundaryVerdict::unknown("upper limit k_hi: the constant part is too large");
  std::vector<EndpointTerm> terms;
  // push_endpoint_term hands back a text when a term cannot be used, and that text becomes part of
  // the reason.
  if (auto t = push_endpoint_term(terms, endpoint_value(*r, *f, 0, H.slope, H.constant + 1), RatUniFrac::one()))
    return BoundaryVerdict::unknown("G(n, k_hi+1) could not be evaluated: " + *t);
  if (auto t = push_endpoint_term(terms, endpoint_value(*r, *f, 0, L.slope, L.constant), RatUniFrac::from_rational(-1)))
    return BoundaryVerdict::unknown("G(n, k_lo) could not be evaluated: " + *t);
  for (uint64_t i = 0; i <= cert.order; ++i) {
    budget_poll();
    auto a = coefficient_in_qn(cert.coeffs[i], n, k, pool);
    if (!a) return BoundaryVerdict::unknown("recurrence coefficient a_" + std::to_string(i) + "(n) is not an element of Q(n)");
    // Skipping a zero coefficient also keeps its endpoint values from being evaluated, so they
    // cannot turn the verdict to Unknown.
    if (a->is_zero()) continue;
    const int64_t ii = int64_t(i);
    // Over k = 0..n, shift i = 1 gives j = 1 and adds a_1(n)*F(n+1, n+1), the summand S(n+1) has
    // beyond k = n. A falling upper limit gives negative signs instead. The cap above keeps
    // H.slope * ii small.
    for (auto [j, sign] : range_shift_offsets(1, H.slope * ii)) {
      int64_t off = 0;
      if (__builtin_add_overflow(H.constant, j, &off))
        return BoundaryVerdict::unknown("upper limit k_hi: the constant part is too large");
      const RatUniFrac m = sign > 0 ? *a : RatUniFrac::neg(*a);
      if (auto t = push_endpoint_term(terms, endpoint_value(QnkFrac::one(), *f, ii, H.slope, off), m))
        return BoundaryVerdict::unknown("the upper range-shift correction failed: " + *t);
    }
    // The mirror case at the lower end. With k_lo = n and i = 2 the offsets are 0 and 1 with sign
    // -1, because S(n+2) starts at n + 2 and lacks k = n and k = n + 1.
    for (auto [j, sign] : range_shift_offsets(L.slope * ii, -1)) {
      int64_t off = 0;
      if (__builtin_add_overflow(L.constant, j, &off))
        return BoundaryVerdict::unknown("lower limit k_lo: the constant part is too large");
      const RatUniFrac m = sign > 0 ? *a : RatUniFrac::neg(*a);
      if (auto t = push_endpoint_term(terms, endpoint_value(QnkFrac::one(), *f, ii, L.slope, off), m))
        return BoundaryVerdict::unknown("the lower range-shift correction failed: " + *t);
    }
  }
  // The range is extended by one because telescoping uses G at k_hi + 1 too.
  if (auto why = interior_pole(*r, *f, L, {H.slope, H.constant + 1}, n, pool)) return BoundaryVerdict::unknown(*why);
  BoundaryVerdict verdict = decide_boundary(terms, n, pool);
  // Has to follow decide_boundary, since the start depends on the verdict's kind and right-hand
  // side.
  verdict.holds_from = recurrence_start(cert, verdict, term, n, k, {L.slope, L.constant, H.slope, H.constant}, pool);
  return verdict;
}

}  // namespace quorvane::holonomic
