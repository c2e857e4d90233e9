/*
 * Derives how solutions of a linear recurrence with polynomial coefficients grow. The coefficient
 * expressions are read into exact rational polynomials, whose top and next-to-top coefficients
 * give χ and χ₁; the roots of χ then decide the verdict. Only a simple, real dominant root leads
 * on to a growth rate and exponent, and only then are supplied terms run forward to fit and test a
 * connection constant. Along the way the result collects a derivation log, and set_hypotheses()
 * runs last because it reads the finished state.
 */
#include "holonomic/recurrence_asymptotics.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "budget/budget.hpp"
#include "holonomic/rat_uni_frac.hpp"
#include "poly/size_estimate.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane::holonomic {

namespace {

// Bounds the recursion of read_rational(), so a very deep expression is refused rather than
// exhausting the stack.
constexpr int kMaxReadDepth = 256;
// Relative: it is multiplied by the largest modulus before use.
constexpr double kModulusTolerance = 1e-6;
// Starts for which the connection constant is fitted: at most 2^16 steps of
// the recurrence before the fit's last index, and indices far from overflow.
constexpr int64_t kMinFitStart = -(int64_t(1) << 16) + 1024;
// At the lower limit, -64512, running to n = 1024 takes 65536 steps; at the upper one, start +
// 1024 still fits in int64_t.
constexpr int64_t kMaxFitStart = int64_t(1) << 62;

using Result = std::expected<RecurrenceAsymptotics, AsymptoticError>;

// A polynomial or rational function of n with rational coefficients; absent
// for any other node, a float, or an exponent past 64 in magnitude.
std::optional<RatUniFrac> read_rational(const ExprPool& pool, ExprId e, ExprId n, int depth) {
  if (depth > kMaxReadDepth) return std::nullopt;
  if (e == n) return RatUniFrac::from_numerator(ratunipoly_x());
  const ExprData& d = pool.node(e);
  if (const auto* i = std::get_if<node::Integer>(&d)) return RatUniFrac::from_rational(mpq_class(i->value.inner));
  if (const auto* q = std::get_if<node::Rational>(&d)) return RatUniFrac::from_rational(q->value.inner);
  if (const auto* a = std::get_if<node::Add>(&d)) {
    RatUniFrac acc = RatUniFrac::zero();
    for (ExprId c : a->children) {
      auto v = read_rational(pool, c, n, depth + 1);
      if (!v) return std::nullopt;
      acc = RatUniFrac::add(acc, *v);
    }
    return acc;
  }
  if (const auto* m = std::get_if<node::Mul>(&d)) {
    // A run of equal factors (a sorted product keeps them together) is a
    // power, capped as one: the pool flattens nested squarings into
    // thousands of copies, each of which would be read again.
    RatUniFrac acc = RatUniFrac::one();
    const std::vector<ExprId>& fs = m->children;
    // There is no step expression here: the innermost loop moves i to j while multiplying in the
    // run. Each run is read once however many copies it holds, and a run longer than 64 is refused
    // just like an exponent above 64.
    for (size_t i = 0; i < fs.size();) {
      budget_poll();
      size_t j = i + 1;
      while (j < fs.size() && fs[j] == fs[i]) ++j;
      if (j - i > 64) return std::nullopt;
      auto v = read_rational(pool, fs[i], n, depth + 1);
      if (!v) return std::nullopt;
      for (; i < j; ++i) acc = RatUniFrac::mul(acc, *v);
    }
    return acc;
  }
  if (const auto* p = std::get_if<node::Pow>(&d)) {
    const auto* ie = std::get_if<node::Integer>(&pool.node(p->exp));
    // The fit test has to come before get_si(), which would silently cut a larger integer down to
    // its low bits.
    if (!ie || !mpz_fits_slong_p(ie->value.inner.get_mpz_t())) return std::nullopt;
    const long k = ie->value.inner.get_si();
    if (k < -64 || k > 64) return std::nullopt;
    auto base = read_rational(pool, p->base, n, depth + 1);
    if (!base) return std::nullopt;
    RatUniFrac b = *base;
    if (k < 0) {
      // Absent when the base is the zero function, so a negative power of zero makes the whole
      // reading fail.
      auto inv = RatUniFrac::inv(b);
      if (!inv) return std::nullopt;
      b = *inv;
    }
    RatUniFrac acc = RatUniFrac::one();
    for (long i = 0; i < std::labs(k); ++i) acc = RatUniFrac::mul(acc, b);
    return acc;
  }
  return std::nullopt;
}

std::string rat_text(const mpq_class& q) { return q.get_str(); }

// Writes the highest power first, with the sign as a separator and a coefficient of 1 left out
// before t: [-1, -1, 1] gives "t^2 - t - 1". If nothing was written the polynomial is zero and the
// text is "0".
std::string chi_text(const RatCoeffs& chi) {
  std::string out;
  bool first = true;
  for (size_t i = chi.size(); i-- > 0;) {
    const mpq_class& c = chi[i];
    if (c == 0) continue;
    const mpq_class a = abs(c);
    if (first) out += c < 0 ? "-" : "";
    else out += c < 0 ? " - " : " + ";
    first = false;
    const std::string as = rat_text(a);
    if (i == 0) out += as;
    else if (i == 1) out += a == 1 ? "t" : as + "·t";
    else out += (a == 1 ? "t^" : as + "·t^") + std::to_string(i);
  }
  return first ? "0" : out;
}

std::string fixed(double x, int digits) {
  // The largest double has 309 digits before the point, so the 12 or 15 decimals asked for here
  // fit with room to spare.
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*f", digits, x);
  return buf;
}

std::string format_roots(const std::vector<CharRoot>& roots) {
  std::string out;
  for (size_t i = 0; i < roots.size(); ++i) {
    if (i) out += ", ";
    const CharRoot& r = roots[i];
    out += fixed(r.re, 12);
    // A smaller imaginary part would print as zeros at 12 decimals, so it is left out and the root
    // reads as real.
    if (std::abs(r.im) >= 1e-12) out += (r.im < 0 ? "-" : "+") + fixed(std::abs(r.im), 12) + "i";
    if (r.multiplicity >= 2) out += " (multiplicity " + std::to_string(r.multiplicity) + ")";
  }
  return out;
}

std::string index_list(const std::vector<int64_t>& v) {
  std::string out = "[";
  for (size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + std::to_string(v[i]);
  return out + "]";
}

size_t count_dominant_roots(const std::vector<CharRoot>& roots) {
  if (roots.empty()) return 0;
  const double m0 = roots[0].modulus;
  return size_t(std::count_if(roots.begin(), roots.end(),
                              [&](const CharRoot& r) { return std::abs(r.modulus - m0) <= kModulusTolerance * m0; }));
}

// Rounds to 12 decimals, with halves going away from zero: the magnitude gets 1/2 added and is
// floored, then the sign is put back. The double nearest 0.1 scales to just above 10^11 and so
// becomes 10^11 over 10^12. Infinities and NaN have no rational value and give 0.
ExprId expr_from_f64_exact(ExprPool& pool, double x) {
  if (!std::isfinite(x)) return pool.integer_i32(0);
  const mpq_class scaled = mpq_class(x) * mpq_class(mpz_class("1000000000000"));
  mpq_class half = abs(scaled) + mpq_class(1, 2);
  mpz_class r;
  mpz_fdiv_q(r.get_mpz_t(), half.get_num_mpz_t(), half.get_den_mpz_t());
  if (scaled < 0) r = -r;
  return pool.from_rational(mpq_class(r, mpz_class("1000000000000")));
}

// Builds C·ρⁿ·n^α, preferring the exact ρ and α where they are known and 12-decimal roundings
// otherwise. The power of n is left out when α is zero.
ExprId leading_term_expr(double c, double rho, const std::optional<mpq_class>& rho_exact, double alpha,
                         const std::optional<mpq_class>& alpha_exact, ExprId n, ExprPool& pool) {
  std::vector<ExprId> f{expr_from_f64_exact(pool, c)};
  f.push_back(pool.pow(rho_exact ? pool.from_rational(*rho_exact) : expr_from_f64_exact(pool, rho), n));
  if (alpha_exact) {
    if (*alpha_exact != 0) f.push_back(pool.pow(n, pool.from_rational(*alpha_exact)));
  } else if (!(alpha == 0)) {
    f.push_back(pool.pow(n, expr_from_f64_exact(pool, alpha)));
  }
  return simplify(pool.mul(std::move(f)), pool).value;
}

// Rebuilds the whole list from the current state of r, so the verdict, the singular indices,
// follows_dominant_root and connection_fit must be final before the call. The flag on each entry
// is true where the statement rests on floating-point evidence or was not established, and false
// where it is exact or merely reports that nothing is claimed.
void set_hypotheses(RecurrenceAsymptotics& r, int64_t start, bool follows_numeric_only) {
  auto& h = r.hypotheses;
  h.clear();
  const std::string J = std::to_string(r.order);
  h.emplace_back("every coefficient of the recurrence is a polynomial in n with rational coefficients, so the "
                 "characteristic polynomial is exact",
                 false);
  // An incomplete search takes precedence over the list, because the zeros found so far would not
  // support a claim about the remaining integers.
  if (!r.singular_indices_complete)
    h.emplace_back("the leading coefficient p_" + J +
                       "(n) was not proved free of integer zeros: its coefficients were too large to factor within "
                       "the search cap",
                   true);
  else if (r.singular_indices.empty())
    h.emplace_back("the leading coefficient p_" + J + "(n) is non-zero for every integer n ≥ " + std::to_string(start) +
                       "; its integer zeros were enumerated exactly and there are none",
                   false);
  else
    h.emplace_back("the leading coefficient p_" + J + "(n) is non-zero for every integer n > " +
                       std::to_string(r.singular_indices.back()) + "; its integer zeros were enumerated exactly and are " +
                       index_list(r.singular_indices),
                   false);
  h.emplace_back("the multiplicity of every characteristic root is exact — it is read off the squarefree "
                 "decomposition of χ over ℚ, not from clustering numeric roots",
                 false);
  h.emplace_back("the roots of χ were located numerically, so the separation of their moduli — which is what decides "
                 "whether Poincaré–Perron applies — is judged against a relative tolerance of 1e-6 rather than proved",
                 true);
  if (r.verdict.kind == RecurrenceVerdict::Kind::SingleDominantRoot)
    h.emplace_back("the growth rate ρ and the polynomial exponent α are derived from the recurrence by "
                   "Poincaré–Perron; neither of them was fitted",
                   false);
  else
    h.emplace_back(r.verdict.reason(), false);
  // The optional has three states: unset means the question was never tested, false that the fit
  // did not settle, true that it did.
  if (!r.follows_dominant_root)
    h.emplace_back("the sequence's component along the dominant characteristic root is non-zero; Poincaré's "
                   "conclusion is only that u(n+1)/u(n) tends to *some* root, and this was not checked — no terms "
                   "were supplied, or the verdict left no dominant root to check against",
                   true);
  else if (!*r.follows_dominant_root)
    // u(N)/(rho^N N^alpha) failing to settle in floating point is evidence, not a proof, that the component is zero.
    h.emplace_back("the sequence's component along the dominant characteristic root appears to be zero: "
                   "u(N)/(ρ^N·N^α) did not settle numerically, which is evidence rather than a proof, so ρ is not "
                   "claimed as its growth rate",
                   true);
  else
    h.emplace_back("the sequence's component along the dominant characteristic root is non-zero: u(N)/(ρ^N·N^α) "
                   "was computed from the exact terms and settles",
                   follows_numeric_only);
  if (r.connection_fit && r.connection_fit->converged)
    h.emplace_back("the connection constant was fitted numerically from the exact terms, not derived; extrapolating "
                   "again from a smaller triple of indices moved it by " +
                       exponent_text(r.connection_fit->relative_drift, 3) + " relative, within the 1e-3 required",
                   true);
  else if (r.connection_fit)
    h.emplace_back("no connection constant is claimed: the two extrapolations disagree by " +
                       exponent_text(r.connection_fit->relative_drift, 3) + " relative, so the fit has not converged",
                   false);
  else
    h.emplace_back("no numerically fitted connection constant is part of this result", false);
}

// Needed for the eventually-zero verdict, which is reached after the rate and exponent have been
// stored. On the earlier exits these fields are still unset and the call changes nothing.
void clear_growth(RecurrenceAsymptotics& r) {
  r.growth_rate.reset();
  r.growth_rate_exact.reset();
  r.polynomial_exponent.reset();
  r.polynomial_exponent_exact.reset();
}

}  // namespace

const char* RecurrenceVerdict::name() const {
  switch (kind) {
    case Kind::SingleDominantRoot: return "single_dominant_root";
    case Kind::EqualModulusRoots: return "equal_modulus_roots";
    case Kind::RepeatedDominantRoot: return "repeated_dominant_root";
    case Kind::DegenerateLeadingCoefficient: return "degenerate_leading_coefficient";
    default: return "eventually_zero";
  }
}

// The text uses fields that belong to the kind, such as count and modulus for tied roots or order
// and chi_degree for the degenerate case, so they must be filled in before this is called.
// EventuallyZero takes the default branch and uses index.
std::string RecurrenceVerdict::reason() const {
  switch (kind) {
    case Kind::SingleDominantRoot:
      return "the characteristic polynomial has a unique root of largest modulus and it is simple and real, so "
             "Poincaré–Perron gives a single growth law";
    case Kind::EqualModulusRoots:
      return std::to_string(count) + " distinct characteristic roots share the largest modulus " +
             plain_decimal(modulus) +
             "; the solutions carry an oscillating factor and no single power law describes them, so no growth "
             "rate is claimed";
    case Kind::RepeatedDominantRoot:
      return "the dominant characteristic root has multiplicity " + std::to_string(multiplicity) +
             ", so χ'(ρ) = 0 and the polynomial exponent is not given by the simple formula; the true behaviour "
             "carries extra powers of n that are not computed here";
    case Kind::DegenerateLeadingCoefficient:
      return "the leading coefficient p_" + std::to_string(order) +
             "(n) has degree below the maximum over the coefficients, so the characteristic polynomial has degree " +
             std::to_string(chi_degree) + " < " + std::to_string(order) +
             " and a root has escaped to infinity; this is outside Poincaré's theorem and needs the full "
             "Birkhoff–Trjitzinsky theory";
    default:
      return "the sequence is zero for every index from " + std::to_string(index) + " on, so it has no growth rate";
  }
}

// Failures to read the input or locate usable roots return an error, whereas a recurrence without
// a single growth law still returns a result whose verdict says why. The terms are optional: with
// fewer than the order, the rate and exponent are still derived but no constant is fitted.
Result asymptotics_from_recurrence(ExprPool& pool, const std::vector<ExprId>& coeffs, ExprId n,
                                   std::vector<mpq_class> terms, int64_t start) {
  if (coeffs.size() < 2) return std::unexpected(AsymptoticError::TooFewCoefficients);
  std::vector<RatCoeffs> p;
  for (ExprId c : coeffs) {
    budget_poll();
    require_expandable(pool, c, {n}, kMaxSearchExpansionBits);  // the reading below multiplies out what the graph shares
    auto f = read_rational(pool, c, n, 0);
    // Only polynomials pass, judged after cancellation: (n^2 - 1)·(n - 1)^-1 reads as n + 1 and is
    // accepted, while 1/n is not.
    if (!f || f->den.size() != 1) return std::unexpected(AsymptoticError::UnsupportedScale);
    RatCoeffs v;
    for (const auto& x : f->num) v.push_back(x / f->den[0]);
    p.push_back(trim_rational_coeffs(std::move(v)));
  }
  auto is_zero = [](const RatCoeffs& c) { return c.size() == 1 && c[0] == 0; };
  while (p.size() > 2 && is_zero(p.back())) p.pop_back();
  // The loop above stops at two entries, so a zero here means that no coefficient after the first
  // is nonzero and no recurrence is left.
  if (is_zero(p.back())) return std::unexpected(AsymptoticError::ZeroLastCoefficient);
  RecurrenceAsymptotics r;
  r.index_var = n;
  const uint64_t J = p.size() - 1;
  uint64_t D = 0;
  for (const auto& c : p) D = std::max(D, rational_coeffs_degree(c));
  r.order = J;
  r.coefficient_degree = D;
  r.derivation.push_back("recurrence of order " + std::to_string(J) + " with coefficient polynomials of degree at most " +
                         std::to_string(D));
  // Entry i is the coefficient of n^D in p_i, zero where p_i has lower degree. For (n + 2)u(n+1) -
  // (4n + 2)u(n) = 0, D = 1 and χ(t) = t - 4; the next coefficients down give χ₁(t) = 2t - 2.
  r.chi.assign(J + 1, 0);
  for (uint64_t i = 0; i <= J; ++i)
    if (p[i].size() > D) r.chi[i] = p[i][D];
  if (D > 0) {
    r.chi1.assign(J + 1, 0);
    for (uint64_t i = 0; i <= J; ++i)
      if (p[i].size() > D - 1) r.chi1[i] = p[i][D - 1];
  }
  r.derivation.push_back("characteristic polynomial χ(t) = " + chi_text(r.chi));
  // Integer zeros of the leading coefficient at or after start.
  const RatCoeffs& lead = p[J];
  if (rational_coeffs_degree(lead) > 0) {
    // Clearing denominators gives integer coefficients, so a nonzero integer zero must divide the
    // lowest nonzero one. For n^2 - 3n the list is [0, -3, 1]: the leading 0 shows that n = 0 is a
    // zero, and the divisors of 3 with both signs are tried, of which 3 fits.
    mpz_class l = 1;
    for (const auto& x : lead) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), x.get_den_mpz_t());
    std::vector<mpz_class> z;
    for (const auto& x : lead) z.push_back(mpz_class(l / x.get_den()) * x.get_num());
    size_t low = 0;
    while (low < z.size() && z[low] == 0) ++low;
    // A vanishing constant term means n divides the polynomial. Zero divides no nonzero integer,
    // so the divisor search below could not find it.
    if (low >= 1 && start <= 0) r.singular_indices.push_back(0);
    const mpz_class c = abs(z[low]);
    // The cap bounds the cost of listing divisors. Past it the search is marked incomplete, and
    // set_hypotheses() then makes no claim about the remaining zeros.
    if (c >= 1 && c <= (mpz_class(1) << 34)) {
      for (int64_t d : sorted_divisors(c.get_si())) {
        // Candidates before start are skipped, since the recurrence is not used there; the rest
        // are checked by exact evaluation.
        for (int64_t cand : {d, -d})
          if (cand >= start && rational_coeffs_eval(lead, mpq_class(mpz_class(std::to_string(cand)))) == 0 &&
              std::find(r.singular_indices.begin(), r.singular_indices.end(), cand) == r.singular_indices.end())
            r.singular_indices.push_back(cand);
      }
      std::sort(r.singular_indices.begin(), r.singular_indices.end());
    } else {
      r.singular_indices_complete = false;
    }
    if (!r.singular_indices.empty())
      r.derivation.push_back("the leading coefficient p_" + std::to_string(J) + "(n) vanishes at n ∈ " +
                             index_list(r.singular_indices) + "; Poincaré–Perron is applied beyond the largest of them");
  }
  // The exit for verdicts without a growth law. The verdict must be set before the call because
  // the hypotheses quote its reason.
  auto finish_without_fit = [&]() {
    clear_growth(r);
    set_hypotheses(r, start, false);
    return r;
  };
  // The top coefficient of χ vanishes when p_J has lower degree than some other coefficient. For
  // u(n+1) - (n + 1)u(n) = 0, D = 1 and χ is the constant -1, so its degree is 0 against order 1.
  // Roots are reported if they can be found, but failing to find them is no error here.
  if (r.chi[J] == 0) {
    auto roots = char_roots(r.chi);
    r.roots = roots ? *roots : std::vector<CharRoot>{};
    const uint64_t dchi = rational_coeffs_degree(r.chi);
    r.derivation.push_back("deg p_" + std::to_string(J) + " = " + std::to_string(rational_coeffs_degree(lead)) + " < " +
                           std::to_string(D) + ", so deg χ = " + std::to_string(dchi) + " < " + std::to_string(J));
    r.verdict.kind = RecurrenceVerdict::Kind::DegenerateLeadingCoefficient;
    r.verdict.chi_degree = dchi;
    r.verdict.order = J;
    return finish_without_fit();
  }
  auto roots = char_roots(r.chi);
  // Written as a negated comparison so that a NaN modulus is refused too. A largest modulus of
  // zero leaves no rate to work with, and the exponent formula divides by ρ.
  if (!roots || roots->empty() || !((*roots)[0].modulus > 0)) return std::unexpected(AsymptoticError::UnsupportedScale);
  r.roots = *roots;
  r.derivation.push_back("roots of χ, modulus-descending: " + format_roots(r.roots));
  const size_t k = count_dominant_roots(r.roots);
  const CharRoot r0 = r.roots[0];
  // Ties are tested before multiplicity, so (t - 1)^2·(t + 1) is reported as equal moduli. χ has
  // real coefficients, so a simple root off the real axis has a conjugate of the same modulus;
  // that is why count is set to 2 even if only one entry was counted.
  if (k >= 2 || (r0.multiplicity == 1 && std::abs(r0.im) > kModulusTolerance * r0.modulus)) {
    r.verdict.kind = RecurrenceVerdict::Kind::EqualModulusRoots;
    r.verdict.count = k >= 2 ? k : 2;
    r.verdict.modulus = r0.modulus;
    r.derivation.push_back(r.verdict.reason());
    return finish_without_fit();
  }
  if (r0.multiplicity >= 2) {
    r.verdict.kind = RecurrenceVerdict::Kind::RepeatedDominantRoot;
    r.verdict.multiplicity = r0.multiplicity;
    r.derivation.push_back(r.verdict.reason());
    return finish_without_fit();
  }
  // The real part and not the modulus, so a negative dominant root keeps its sign.
  const double rho = r0.re;
  const auto rho_exact = exact_rational_root_near(r.chi, rho);
  // For the example with χ(t) = t - 4 and χ₁(t) = 2t - 2, ρ = 4 and χ'(ρ) = 1, so α = -6/(4·1) =
  // -3/2. The division by χ'(ρ) is why repeated roots had to leave earlier.
  auto ex = dominant_exponent(r.chi, r.chi1, rho_exact, rho);
  if (!ex) return std::unexpected(AsymptoticError::UnsupportedScale);
  r.growth_rate = rho;
  r.growth_rate_exact = rho_exact;
  r.polynomial_exponent = ex->first;
  r.polynomial_exponent_exact = ex->second;
  r.derivation.push_back(rho_exact ? "dominant root ρ = " + rat_text(*rho_exact) + " (exact), simple"
                                   : "dominant root ρ ≈ " + fixed(rho, 15) + " , simple");
  r.derivation.push_back(ex->second ? "polynomial exponent α = −χ₁(ρ)/(ρ·χ'(ρ)) = " + rat_text(*ex->second) + " (exact)"
                                    : "polynomial exponent α = −χ₁(ρ)/(ρ·χ'(ρ)) ≈ " + fixed(ex->first, 15));
  // The fit reads the terms up to max(start, 0) + 1024, each computed from its
  // predecessors: a start far below 0 would make the run (and the terms it
  // keeps) as long as the caller asks, and one near the end of the index range
  // has no such terms.
  if (terms.size() >= J && (start > kMaxFitStart || start < kMinFitStart)) {
    r.derivation.push_back("no connection constant: the fit runs the recurrence forward from the start n = " +
                           std::to_string(start) + " to n = max(start, 0) + 1024, and fits only for a start from " +
                           std::to_string(kMinFitStart) + " to " + std::to_string(kMaxFitStart));
    // The derived rate and exponent are kept; follows_dominant_root stays unset, so the hypotheses
    // say that the component was not checked.
    set_hypotheses(r, start, true);
    return r;
  }
  // The fit works on non-negative indices, where n^α and the index scale make sense, even if the
  // run itself starts below zero.
  const int64_t b = std::max<int64_t>(start, 0);
  const int64_t target = b + 1024;
  bool started = false;
  // Read before the terms are moved into the run, because the message further down still needs the
  // count.
  const size_t supplied = terms.size();
  std::vector<mpq_class> run = run_recurrence_forward(p, std::move(terms), start, target, started);
  if (started) {
    // Tested before the fit, as a sequence that ends in zeros has no growth rate even when χ has a
    // clear dominant root. The verdict is replaced, and finish_without_fit() erases the rate and
    // exponent stored above.
    if (auto z = eventually_zero_from(run, start, J)) {
      r.verdict.kind = RecurrenceVerdict::Kind::EventuallyZero;
      r.verdict.index = *z;
      r.derivation.push_back(r.verdict.reason());
      return finish_without_fit();
    }
  }
  if (!started) {
    r.derivation.push_back("no connection constant: " + std::to_string(supplied) +
                           " initial terms were supplied and " + std::to_string(J) +
                           " are needed to run the recurrence forward");
  } else if (start + int64_t(run.size()) - 1 < target) {
    // The last index reached is start + size - 1: from start 0, the target 1024 needs 1025
    // entries.
    r.derivation.push_back("no connection constant: the recurrence could only be run forward to n = " +
                           std::to_string(start + int64_t(run.size()) - 1) + ", short of the n = " +
                           std::to_string(target) +
                           " the fit needs — the leading coefficient vanishes at an integer in range, or the terms "
                           "outgrew the size cap");
  } else {
    // There are three outcomes. No fit marks the sequence as not following the dominant root, a
    // fit that has not converged marks it as following but yields no constant, and a converged fit
    // goes on to the gate.
    r.connection_fit = fit_connection_constant(start, b, rho, rho_exact, ex->first, r.derivation, run);
    if (!r.connection_fit) {
      r.derivation.push_back("the sequence does not follow the dominant characteristic root: u(N)/(ρ^N·N^α) does not "
                             "settle, so its dominant component is zero and no connection constant is claimed");
      r.follows_dominant_root = false;
    } else {
      r.follows_dominant_root = true;
      if (r.connection_fit->converged) {
        // Checks the fitted constant against the computed terms. The leading term and its rows are
        // stored together and only when this succeeds, so a leading term comes with its supporting
        // numbers.
        auto rows = gate_connection_constant(run, start, b, rho, rho_exact, ex->first, r.connection_fit->constant);
        if (rows) {
          r.leading_term = leading_term_expr(r.connection_fit->constant, rho, rho_exact, ex->first, ex->second, n, pool);
          r.derivation.push_back("u(n) ~ C·ρⁿ·n^α with the derived ρ, α and the fitted C = " +
                                 plain_decimal(r.connection_fit->constant));
          r.gate_rows = std::move(*rows);
        } else {
          r.derivation.push_back("the fitted constant did not survive the numeric gate, so no leading term is emitted");
        }
      }
    }
  }
  // Runs after the fit and the gate, since the wording depends on follows_dominant_root and
  // connection_fit.
  set_hypotheses(r, start, true);
  return r;
}

}  // namespace quorvane::holonomic
