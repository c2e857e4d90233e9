/*
 * Finds a recurrence for a q-hypergeometric sum by Zeilberger's method and works out what it
 * proves about the sum. q_zeilberger parses the summand F, searches for coefficients and a
 * rational certificate R, verifies them and then tries to show that the boundary terms vanish. For
 * this, F at each shift and the product R·F must be finite with finite support in k; if that
 * fails, the certificate is still returned with a weaker claim. Separately, sum_term adds up exact
 * summand values over the support window at one n.
 */
#include "qholonomic/certificate.hpp"

#include <cstdlib>

#include "budget/budget.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane::qholonomic {

namespace {

// Largest hi − lo that support_window_at accepts, which bounds the work of sum_term.
constexpr int64_t kMaxWindow = 4096;
// Bounds the length of a q-Pochhammer product and is the limit handed to scalar_pow for z^k and
// w^n.
constexpr int64_t kMaxEvalPower = 4096;

// Value includes zero. Pole is a vanishing factor in the denominator of a negative-length product,
// and Overflow a length or exponent out of range.
enum class PochValue { Value, Pole, Overflow };

// Computes (q^u; q^d)_v. For v > 0 it multiplies 1 − q^(u + d·j) over j = 0 to v − 1; for v < 0 it
// inverts the product of 1 − q^(u − d·j) over j = 1 to −v. With u = −2, d = 1, v = 3 the exponents
// are −2, −1, 0 and the value is zero. With u = 1, d = 1, v = −1 the exponent 0 is in the
// denominator: a pole. Use out when the result is Value.
PochValue q_pochhammer_value(int64_t u, int64_t d, int64_t v, QFrac& out) {
  out = QFrac::integer(1);
  if (v == 0) return PochValue::Value;
  if (v > kMaxEvalPower || v < -kMaxEvalPower) return PochValue::Overflow;
  // The range check above keeps −v from overflowing.
  const int64_t m = v > 0 ? v : -v;
  QFrac prod = QFrac::integer(1);
  for (int64_t j = v > 0 ? 0 : 1; v > 0 ? j < m : j <= m; ++j) {
    budget_poll();
    int64_t dj = 0, f = 0;
    if (__builtin_mul_overflow(d, j, &dj)) return PochValue::Overflow;
    if (v > 0 ? __builtin_add_overflow(u, dj, &f) : __builtin_sub_overflow(u, dj, &f)) return PochValue::Overflow;
    // 1 − q^f is zero exactly when f = 0, as q is transcendental, and one such factor settles the
    // whole product.
    if (f == 0) {
      if (v > 0) {
        out = QFrac();
        return PochValue::Value;
      }
      return PochValue::Pole;
    }
    prod = prod * one_minus_q_power(f);
  }
  // Each factor had f ≠ 0, so the product is nonzero and its inverse exists.
  out = v > 0 ? prod : *prod.inv();
  return PochValue::Value;
}

// Evaluates the form with every step checked, so an overflow gives no value instead of a wrapped
// index.
std::optional<int64_t> affine_at(const LinearForm& l, int64_t n0, int64_t k0) {
  int64_t a = 0, b = 0, s = 0, r = 0;
  if (__builtin_mul_overflow(l.n, n0, &a) || __builtin_mul_overflow(l.k, k0, &b) || __builtin_add_overflow(a, b, &s) ||
      __builtin_add_overflow(s, l.c, &r))
    return std::nullopt;
  return r;
}

// Rounds slope·n0 + intercept up when ceil is set, otherwise down. Lower bounds are rounded up and
// upper bounds down, which keeps the integers inside the bounds: slope 1/2 and intercept 0 at n0 =
// 5 give 2.5, hence 3 as a lower and 2 as an upper bound.
int64_t floor_at(const AffineBound& b, int64_t n0, bool ceil) {
  mpq_class v = b.slope * n0 + b.intercept;
  v.canonicalize();
  mpz_class r;
  if (ceil) mpz_cdiv_q(r.get_mpz_t(), v.get_num_mpz_t(), v.get_den_mpz_t());
  else mpz_fdiv_q(r.get_mpz_t(), v.get_num_mpz_t(), v.get_den_mpz_t());
  if (!r.fits_slong_p()) unsupported("the support window at n = " + std::to_string(n0) + " is beyond 64-bit indices");
  return r.get_si();
}

// A two-term factor c·M1·(1 ∓ M2/M1) with c = ±1: the form of M2/M1, its
// sign (true for 1 - M2/M1) and the monomial c·M1; absent for other shapes.
struct Binomial {
  LinearForm form;
  bool minus;
  ZPoly lead;
};

std::optional<Binomial> binomial(const ZPoly& f) {
  if (f.length() != 2) return std::nullopt;
  const mpz_class c1 = f.coeff(0), c2 = f.coeff(1);
  if (abs(c1) != 1 || abs(c2) != 1) return std::nullopt;
  const Exp3 m1 = f.exps(0), m2 = f.exps(1);
  // Exp3 holds the exponents of q, q^n and q^k in that order, while LinearForm is ordered n, k, c;
  // hence the indices 1, 2, 0.
  const LinearForm l{m2[1] - m1[1], m2[2] - m1[2], m2[0] - m1[0]};
  // Half the coefficient limit, because certificate_term doubles the form for a factor 1 + M.
  for (int64_t x : {l.n, l.k, l.c})
    if (x > kMaxFormCoeff / 2 || x < -kMaxFormCoeff / 2) return std::nullopt;
  // Either order of the two terms works. For 1 − q^(n+1) with the power first, c1 is −1, the form
  // is −n − 1 and the lead is −q^(n+1); multiplied out, that is 1 − q^(n+1) again.
  return Binomial{l, c1 == -c2, ZPoly::monomial(c1, m1)};
}

bool same(const LinearForm& a, const LinearForm& b) { return a.n == b.n && a.k == b.k && a.c == b.c; }
LinearForm neg(const LinearForm& a) { return {-a.n, -a.k, -a.c}; }
LinearForm plus(const LinearForm& a, const LinearForm& b, int64_t s) { return {a.n + s * b.n, a.k + s * b.k, a.c + s * b.c}; }

// Multiplies g by 1/(1 - q^L) when that merges into a q-Pochhammer factor it
// extends or shortens, so that a pole of the certificate cancelled by a zero
// of the summand is seen as cancelled; false (g unchanged) otherwise.
bool absorb_inverse_binomial(QTerm& g, const LinearForm& L0) {
  // 1 − q^L and 1 − q^(−L) vanish at the same points, so both signs of the form are tried.
  for (const LinearForm L : {L0, neg(L0)}) {
    // 1/(1 - q^-L) = -q^L/(1 - q^L).
    const QFrac adjust = same(L, L0) ? QFrac::integer(1) : QFrac::monomial(L.n, L.k, L.c).neg();
    for (QPochFactor& f : g.factors) {
      // The shifts below hold for step 1, and on a higher power they would change every copy at
      // once; such factors are passed over.
      if (f.d != 1 || (f.e != 1 && f.e != -1)) continue;
      const LinearForm step{0, 0, 1};
      const LinearForm past = plus(f.u, f.v, 1);    // u + v: the next factor past the end
      const LinearForm before = plus(f.u, step, -1);  // u - 1: the factor before the start
      const LinearForm last = plus(past, step, -1);   // u + v - 1: the last factor
      if (f.e == -1 && same(L, past)) {
        // The reciprocal grows at its end. 1/(q; q)_k has u = 1 and v = k, so 1/(1 − q^(k+1))
        // turns it into 1/(q; q)_(k+1).
        f.v.c += 1;
      } else if (f.e == -1 && same(L, before)) {
        // The reciprocal grows at its start; v rises with the lowered u so that the end stays
        // where it was.
        f.u.c -= 1;
        f.v.c += 1;
      } else if (f.e == 1 && same(L, last)) {
        // The division cancels the last factor of a numerator product.
        f.v.c -= 1;
      } else if (f.e == 1 && same(L, f.u)) {
        // The division cancels the first factor; v falls with the raised u to keep the same end.
        f.u.c += 1;
        f.v.c -= 1;
      } else {
        continue;
      }
      g.rational = g.rational * adjust;
      return true;
    }
  }
  return false;
}

// The summand G = R·F of the certificate as a term, when every factor of R's
// denominator is a monomial or a monomial times 1 ± q^(a n + b k + c);
// absent otherwise.
std::optional<QTerm> certificate_term(const QTerm& term, const QFrac& R) {
  QTerm g = term;
  // Powers of a factor as separate copies, so that each can absorb a pole.
  g.factors.clear();
  for (const QPochFactor& f : term.factors) {
    // Exponent 3 becomes three copies with exponent 1, and −2 two copies with −1. Beyond 8 in size
    // a power stays whole, and absorb_inverse_binomial then skips it.
    const int32_t copies = f.e > 0 && f.e <= 8 ? f.e : f.e < 0 && f.e >= -8 ? -f.e : 1;
    QPochFactor one = f;
    if (copies > 1) one.e = f.e > 0 ? 1 : -1;
    for (int32_t i = 0; i < copies; ++i) g.factors.push_back(one);
  }
  auto fs = ZPoly::factor(R.den);
  if (!fs) return std::nullopt;
  // Throughout the loop, R.den equals rest times monomials times the 1 ± M parts already taken
  // out.
  ZPoly rest = R.den, monomials = ZPoly::constant(1);
  std::vector<LinearForm> pending;
  for (const auto& [f, m] : *fs) {
    // Monomials and elements of Q(q) never vanish at integer n, k.
    if (f.length() == 1 || (f.degree(kVarX) <= 0 && f.degree(kVarK) <= 0)) continue;
    if (m > 64) return std::nullopt;
    auto b = binomial(f);
    if (!b) return std::nullopt;
    const int32_t e = int32_t(m);
    if (b->minus) {
      // One entry per multiplicity, so that each can merge into a different factor.
      for (int32_t i = 0; i < e; ++i) pending.push_back(b->form);
    } else {
      // 1/(1 + M) = (1 - M)/(1 - M²).
      g.factors.push_back({b->form, 1, {0, 0, 1}, e});
      g.factors.push_back({{2 * b->form.n, 2 * b->form.k, 2 * b->form.c}, 1, {0, 0, 1}, -e});
    }
    for (int64_t i = 0; i < m; ++i) {
      // f is a factor of R.den with multiplicity m, so each of these divisions is exact.
      rest = *rest.divides(f);
      monomials = monomials * b->lead;
    }
  }
  // Merge until nothing more merges (one merge can enable the next: 1 - q^(n+2-k)
  // extends a factor only after 1 - q^(n+1-k) has); the rest stand alone.
  for (bool merged = true; merged;) {
    merged = false;
    for (size_t i = 0; i < pending.size(); ++i)
      if (absorb_inverse_binomial(g, pending[i])) {
        // Erasing shifts the later entries, so the scan starts over. Each round removes one entry,
        // which guarantees an end.
        pending.erase(pending.begin() + ptrdiff_t(i));
        merged = true;
        break;
      }
  }
  // (q^l; q)_1 to the power −1 is 1/(1 − q^l), a possible pole that nothing absorbed;
  // support_analysis has to judge it.
  for (const LinearForm& l : pending) g.factors.push_back({l, 1, {0, 0, 1}, -1});
  g.rational = g.rational * QFrac::make(R.num, rest * monomials);
  return g;
}

}  // namespace

std::string proved_reason(int64_t n_min) {
  return "the summand was proved to have finite support in k and to be finite at every integer k, so the sum over all "
         "integer k obeys the homogeneous recurrence for every n >= " +
         std::to_string(n_min);
}

// Summing the telescoping identity over all k gives a homogeneous recurrence if the sums are
// finite and G vanishes far out on both sides. Each condition that cannot be shown ends the
// function with a reason, and proved is set after all of them have held.
BoundarySupport boundary_support(const QTerm& term, const QSearchResult& found, int64_t n_min) {
  BoundarySupport b;
  b.n_min = n_min;
  // The recurrence combines F(n + i, k) for i from 0 to the order, so each shift needs its own
  // analysis; order 2 takes three.
  for (uint64_t i = 0; i <= found.order; ++i) {
    const SupportAnalysis s = support_analysis(term, int64_t(i), n_min);
    const std::string head = "at the n-shift " + std::to_string(i) + ", ";
    if (!s.finite) {
      b.reason = head + (s.reason.empty() ? "the summand could not be proved finite at every integer k" : s.reason);
      return b;
    }
    if (!s.large_k_established || !s.negative_k_established) {
      b.reason = head + (s.reason.empty() ? "the summand's support in k could not be bounded on both sides" : s.reason);
      return b;
    }
    // The window describes the unshifted summand, hence shift 0 alone.
    if (i == 0 && s.lower && s.upper) b.window = {{affine_bound_text(*s.lower), affine_bound_text(*s.upper)}};
  }
  // G = R·F must itself be finite at every integer k and vanish far out on
  // both sides, or the telescoping sum over k need not collapse to zero.
  const auto g = certificate_term(term, found.certificate);
  const char* const lead = "the certificate R·F (R the rational certificate) ";
  if (!g) {
    // The window goes too, so that the failed proof does not come with a summation range.
    b.window.reset();
    b.reason = std::string(lead) +
               "has a denominator factor that is not of the form 1 - q^(a*n + b*k + c), so its poles inside the "
               "summation range could not be excluded";
    return b;
  }
  const SupportAnalysis gs = support_analysis(*g, 0, n_min);
  if (!gs.finite || !gs.large_k_established || !gs.negative_k_established) {
    b.window.reset();
    b.reason = std::string(lead) + "could not be proved finite with finite support in k: " + gs.reason;
    return b;
  }
  b.proved = true;
  return b;
}

// Words the outcome for the user. Without a proof, just the identity for the summand is claimed;
// with one, the recurrence from n_min on and, if known, the window. The caveat on q is given in
// both cases.
std::vector<std::string> q_certificate_caveats(const BoundarySupport& b) {
  if (!b.proved)
    return {"no recurrence for the sum follows from this certificate: " + b.reason +
                ". The verified statement is the telescoping identity in k for the summand, and nothing more",
            "q is treated as transcendental: every identity here is an identity in Q(q)"};
  std::vector<std::string> out{
      "the summand was proved to have finite support in k and to be finite at every integer k, so the homogeneous "
      "recurrence sum_i a_i(q**n)*S(n+i) = 0 holds for S(n) = sum over all integer k of F(n,k), for every integer n "
      ">= " +
          std::to_string(b.n_min) + " at which the coefficients a_i(q**n) are defined",
      "q is treated as transcendental: this is an identity in Q(q) and does not by itself license specialising q to a "
      "root of unity"};
  if (b.window)
    out.push_back("the sum over all integer k is the finite sum over " + b.window->first + " <= k <= " +
                  b.window->second + ", where the summand was proved to vanish outside that window");
  return out;
}

// Integer range of k outside which F(n0, k) vanishes. The analysis holds from n_min on, so n0 must
// not lie below it. A result with lo > hi is an empty window.
std::pair<int64_t, int64_t> support_window_at(const QTerm& term, int64_t n0, int64_t n_min) {
  const SupportAnalysis s = support_analysis(term, 0, n_min);
  if (!s.finite || !s.large_k_established || !s.negative_k_established)
    unsupported(
        "the summand's support in k was not established, so its sum is not a finite sum this module can evaluate: " +
        s.reason);
  // The bounds are dereferenced next, which relies on unsupported() not returning.
  if (!s.lower || !s.upper) unsupported("the support window is not a single affine bound on each side");
  const int64_t lo = floor_at(*s.lower, n0, true), hi = floor_at(*s.upper, n0, false);
  // hi − lo can exceed 64 bits, hence the subtraction in __int128; an empty window skips the test.
  if (hi > lo && (__int128)hi - lo > kMaxWindow)
    unsupported("the support window at n = " + std::to_string(n0) + " spans " +
                std::to_string((long long)((__int128)hi - lo)) + " terms (limit 4096)");
  return {lo, hi};
}

// F(n0, k0) as an element of Q(q), multiplied together from the rational part, the powers of z, w
// and q and the q-Pochhammer factors. A missing result may mean a pole, an exceeded limit or a
// fractional power of q, and the caller cannot tell which.
std::optional<QFrac> summand_value(const QTerm& term, int64_t n0, int64_t k0) {
  try {
    auto r = term.rational.eval(n0, k0);
    if (!r) return std::nullopt;
    auto zk = scalar_pow(term.z, k0, kMaxEvalPower);
    auto wn = scalar_pow(term.w, n0, kMaxEvalPower);
    if (!zk || !wn) return std::nullopt;
    QFrac v = *r * *zk * *wn;
    const QuadExponent& x = term.quad;
    const mpq_class N(n0), K(k0);
    mpq_class Q = x.a * K * K + x.b * N * K + x.c * N * N + x.d * K + x.e * N + x.f;
    Q.canonicalize();
    // The coefficients may be fractions but the exponent must be an integer: k²/2 − k/2 at k = 3
    // is 9/2 − 3/2 = 3, while k²/2 alone would be 9/2 and give no value.
    if (Q.get_den() != 1 || !Q.get_num().fits_slong_p()) return std::nullopt;
    v = v * QFrac::monomial(0, 0, Q.get_num().get_si());
    for (const QPochFactor& f : term.factors) {
      auto U = affine_at(f.u, n0, k0), V = affine_at(f.v, n0, k0);
      if (!U || !V) return std::nullopt;
      QFrac P;
      switch (q_pochhammer_value(*U, f.d, *V, P)) {
        case PochValue::Overflow: return std::nullopt;
        case PochValue::Pole:
          // A pole under a negative exponent is a zero: 1/(q; q)_k is 0 at k = −1, which is how
          // such a summand ends at k = 0.
          if (f.e > 0) return std::nullopt;
          return QFrac();
        case PochValue::Value: break;
      }
      if (P.is_zero()) {
        if (f.e >= 1) return QFrac();
        return std::nullopt;
      }
      // P is neither zero nor a pole here, so a negative exponent can be applied as well.
      v = v * *P.pow(f.e);
    }
    return v;
  } catch (const QOverflow&) {
    return std::nullopt;
  }
}

// The sum over k at one n0, which is 0 for an empty window. A summand without a value stops the
// evaluation, as leaving it out would falsify the total.
QFrac sum_term(const QTerm& term, int64_t n0, int64_t n_min) {
  const auto [lo, hi] = support_window_at(term, n0, n_min);
  QFrac S;
  for (int64_t k = lo; k <= hi; ++k) {
    budget_poll();
    auto v = summand_value(term, n0, k);
    if (!v) unsupported("the summand is not finite at (n, k) = (" + std::to_string(n0) + ", " + std::to_string(k) + ")");
    S = S + *v;
  }
  return S;
}

std::expected<QZeilbergerCertificate, QHolonomicError> q_zeilberger(ExprPool& pool, ExprId term, const QSymbols& s,
                                                                    const QZeilbergerOptions& opts) {
  try {
    // With two symbols equal, the powers q^n and q^k could not be told apart from each other or
    // from q.
    if (s.q == s.n || s.q == s.k || s.n == s.k)
      invalid_input("q, the outer index n and the summation index k must be three distinct symbols");
    QZeilbergerCertificate cert;
    cert.term = parse_q_term(QTermContext{pool, s.q, s.n, s.k}, term, 0);
    cert.search = q_zeilberger_search(cert.term, opts);
    // The returned certificate is checked once more, on its final form.
    if (!verify_q_certificate(cert.term, cert.search.coeffs, cert.search.certificate))
      fail(QHolonomicError::Kind::VerificationFailed, "the certificate does not satisfy the telescoping identity");
    // An unproved boundary is no error: the certificate comes back with proved unset and a reason,
    // which q_certificate_caveats reports.
    cert.boundary = boundary_support(cert.term, cert.search, opts.n_min);
    for (const ZPoly& a : cert.search.coeffs) cert.coeffs.push_back(simplify(zpoly_to_expr(pool, s, a), pool).value);
    cert.certificate_expr = simplify(qfrac_to_expr(pool, s, cert.search.certificate), pool).value;
    cert.derivation.push_back({"q_zeilberger_certificate", term, cert.certificate_expr, {}});
    return cert;
  } catch (const QHolonomicThrow& e) {
    // These two exception types become error values; others pass through to the caller.
    return std::unexpected(e.error);
  } catch (const QOverflow&) {
    return std::unexpected(QHolonomicError{QHolonomicError::Kind::Unsupported,
                                           "an exponent of q would exceed 2^24; the term is too large for this module"});
  }
}

}  // namespace quorvane::qholonomic
