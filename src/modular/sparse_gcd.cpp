#include "modular/sparse_gcd.hpp"

#include <algorithm>

#include "budget/budget.hpp"
#include "errors/polynomial_codes.hpp"
#include "errors/wrapped_errors.hpp"
#include "modular/word_arith.hpp"

namespace quorvane {

errors::CodedError SparseGcdError::coded() const {
  switch (variant) {
    case Interpolation:
      return errors::sparse_gcd_wrapping(interpolation->coded());
    case CrtLifting:
      return errors::coded(errors::kSparseGcdErrors, variant, {lifting->message()});
    case Refused:
      return errors::coded(errors::kSparseGcdErrors, variant, {text});
    default:
      return errors::coded(errors::kSparseGcdErrors, variant);
  }
}

namespace {

// An image flattened once for many evaluations: its terms as (first exponent,
// coefficient, remaining exponents), and the largest exponent of each slot so
// that the powers of a coordinate are tabulated instead of recomputed per term.
class ImageEvaluator {
 public:
  explicit ImageEvaluator(const MultiPolyFp& image) : p_(image.modulus) {
    for (const auto& [key, c] : image.terms) {
      const uint64_t first = key.empty() ? 0 : key[0];
      length_ = std::max<uint64_t>(length_, first + 1);
      terms_.push_back({first, c, ExpVec(key.size() > 1 ? key.begin() + 1 : key.end(), key.end())});
      for (size_t s = 1; s < key.size(); ++s) {
        if (max_exp_.size() < s) max_exp_.resize(s, 0);
        max_exp_[s - 1] = std::max(max_exp_[s - 1], key[s]);
      }
    }
  }

  uint64_t length() const { return length_; }

  FpPoly evaluate(const std::vector<uint64_t>& point) const {
    std::vector<std::vector<uint64_t>> powers(max_exp_.size());
    for (size_t s = 0; s < max_exp_.size(); ++s) {
      const uint64_t y = s < point.size() ? point[s] % p_ : 0;
      if (max_exp_[s] > kTabulated) continue;
      powers[s].resize(size_t(max_exp_[s]) + 1);
      powers[s][0] = 1 % p_;
      for (uint32_t e = 1; e <= max_exp_[s]; ++e) powers[s][e] = mul_mod(powers[s][e - 1], y, p_);
    }
    FpPoly out(length_, 0);
    for (const Term& t : terms_) {
      uint64_t v = t.coefficient;
      for (size_t s = 0; s < t.rest.size(); ++s) {
        const uint32_t e = t.rest[s];
        if (e == 0) continue;
        v = mul_mod(v, max_exp_[s] > kTabulated ? pow_mod(s < point.size() ? point[s] : 0, e, p_) : powers[s][e], p_);
      }
      out[t.first] = add_mod(out[t.first], v, p_);
    }
    while (out.size() > 1 && out.back() == 0) out.pop_back();
    return out;
  }

 private:
  static constexpr uint32_t kTabulated = 4096;
  struct Term {
    uint64_t first, coefficient;
    ExpVec rest;
  };
  uint64_t p_;
  uint64_t length_ = 1;
  std::vector<Term> terms_;
  std::vector<uint32_t> max_exp_;
};

// The univariate images are dense and their GCDs schoolbook: keep them small.
constexpr uint64_t kMaxFirstDegree = uint64_t(1) << 14;

}  // namespace

std::optional<FpPoly> eval_multipoly_mod_p(const MultiPolyFp& image, const std::vector<uint64_t>& point) {
  const ImageEvaluator evaluator(image);
  if (evaluator.length() > kMaxFirstDegree + 1) return std::nullopt;
  return evaluator.evaluate(point);
}

namespace {

using Failure = std::unexpected<SparseGcdError>;

SparseGcdError refused(std::string text) { return {SparseGcdError::Refused, {}, {}, std::move(text)}; }

constexpr const char* kTooLong = "degree in the first variable above 16384";
constexpr const char* kNoPrime = "no further word prime";
constexpr const char* kDenseRefused = "the dense GCD of the inputs was refused";

// Fresh anchors, interpolation points and primes are tried this many times
// before an unlucky draw is reported.
constexpr int kAttempts = 4;

uint64_t first_degree(const ExpVec& key) { return key.empty() ? 0 : key[0]; }

// The leading coefficient in the first variable when it is an integer: the
// terms of greatest first exponent are a single one, free of the others.
std::optional<mpz_class> constant_leading_coefficient(const MultiPoly& f) {
  uint64_t top = 0;
  for (const auto& [key, c] : f.terms()) top = std::max(top, first_degree(key));
  std::optional<mpz_class> lc;
  for (const auto& [key, c] : f.terms()) {
    if (first_degree(key) != top) continue;
    if (lc || key.size() > 1) return std::nullopt;
    lc = c;
  }
  return lc;
}

uint64_t degree_in_first(const MultiPoly& f) {
  uint64_t d = 0;
  for (const auto& [key, c] : f.terms()) d = std::max(d, first_degree(key));
  return d;
}

MultiPoly sign_normalised_primitive(MultiPoly l) {
  if (!l.is_zero() && l.terms().rbegin()->second < 0) l = MultiPoly::neg(std::move(l));
  return l.primitive_part();
}

// The images, their common degree in the first variable, and where the prime
// search goes on.
struct Images {
  std::vector<std::pair<MultiPolyFp, uint64_t>> list;
  int64_t degree = -1;
  mpz_class product = 1;
};

struct Run {
  const MultiPoly& f;  // the images are taken of these
  const MultiPoly& g;
  const MultiPoly& f_in;  // the GCD of these is certified
  const MultiPoly& g_in;
  uint64_t term_bound;
  uint32_t degree_bound;
  mpz_class avoid;   // primes dividing it are skipped: contents, constant leading coefficients
  mpz_class gamma;   // every image is scaled to this leading coefficient
  mpz_class target;  // twice the bound on the coefficients of gamma/lc(G)·G
  uint64_t candidate;
  std::vector<uint64_t> used;

  // One image: the univariate GCD at an anchor for the degree, the others by
  // sparse interpolation, every point's GCD scaled from monic to gamma. Absent
  // when f or g vanishes modulo the prime.
  std::expected<std::optional<std::pair<MultiPolyFp, int64_t>>, SparseGcdError> image(uint64_t p, uint64_t seed) {
    using Out = std::optional<std::pair<MultiPolyFp, int64_t>>;
    const size_t n = f.vars.size();
    auto fp = modular_reduce(f, p), gp = modular_reduce(g, p);
    if (!fp || !gp || fp->is_zero() || gp->is_zero()) return Out();
    used.push_back(p);
    XorShift64 rng{(p * 0x9e3779b97f4a7c15ull) ^ (p + seed)};
    if (rng.state == 0) rng.state = 0xdeadbeefcafebabeull;
    const std::vector<uint64_t> anchor = random_nonzero_residues(rng, p, n > 0 ? n - 1 : 0);
    const ImageEvaluator fe(*fp), ge(*gp);
    if (fe.length() > kMaxFirstDegree + 1 || ge.length() > kMaxFirstDegree + 1) return Failure(refused(kTooLong));
    const uint64_t scale = integer_mod_u64(gamma, p);
    auto scaled_gcd = [&](const std::vector<uint64_t>& point) {
      FpPoly h = fp_poly_gcd(fe.evaluate(point), ge.evaluate(point), p);
      for (uint64_t& c : h) c = mul_mod(c, scale, p);
      return h;
    };
    const FpPoly h = scaled_gcd(anchor);
    const int64_t d = fp_poly_degree(h);
    MultiPolyFp image{f.vars, p, {}};
    if (n <= 1) {
      for (size_t e = 0; e < h.size(); ++e)
        if (h[e]) image.terms[e == 0 ? ExpVec{} : ExpVec{uint32_t(e)}] = h[e];
      return Out(std::pair{std::move(image), d});
    }
    const std::vector<ExprId> rest(f.vars.begin() + 1, f.vars.end());
    // The interpolation asks at fixed points (1, 2, … in each new variable),
    // where the cofactors may share a root over the integers whatever the prime.
    // Asking at y·s instead, for random s, finds c(s·y): its coefficients are
    // those of c times the powers of s, divided out below.
    const std::vector<uint64_t> stretch = random_nonzero_residues(rng, p, n - 1);
    std::vector<uint64_t> unstretch(stretch.size());
    for (size_t i = 0; i < stretch.size(); ++i) unstretch[i] = inv_mod(stretch[i], p);
    for (int64_t k = 0; k <= std::max<int64_t>(d, 0); ++k) {
      MultiOracle oracle = [&](const std::vector<uint64_t>& y) -> uint64_t {
        std::vector<uint64_t> at(y.size());
        for (size_t i = 0; i < y.size(); ++i) at[i] = mul_mod(y[i] % p, stretch[i], p);
        const FpPoly hh = scaled_gcd(at);
        return size_t(k) < hh.size() ? hh[size_t(k)] : 0;
      };
      auto ck = sparse_interp(oracle, rest, term_bound, degree_bound, p, p + seed + 1 + uint64_t(k));
      if (!ck) return Failure({SparseGcdError::Interpolation, ck.error(), {}, {}});
      for (const auto& [key, c] : ck->terms) {
        uint64_t v = c;
        for (size_t i = 0; i < key.size(); ++i) v = mul_mod(v, pow_mod(unstretch[i], key[i], p), p);
        ExpVec full{uint32_t(k)};
        full.insert(full.end(), key.begin(), key.end());
        while (!full.empty() && full.back() == 0) full.pop_back();
        image.terms[std::move(full)] = v;
      }
    }
    return Out(std::pair{std::move(image), d});
  }

  std::expected<uint64_t, SparseGcdError> next_prime() {
    uint64_t p = candidate;
    while (p != 0 && (!is_prime_u64(p) || std::find(used.begin(), used.end(), p) != used.end() ||
                      integer_mod_u64(avoid, p) == 0))
      ++p;
    if (p == 0) return Failure(refused(kNoPrime));
    candidate = p + 1;
    return p;
  }

  // The candidate of one attempt, or absent when it is not the GCD: it must
  // divide both inputs and keep the images' degree in the first variable, which
  // no image falls below (the leading coefficient of the GCD is a unit modulo
  // every prime used), so it is the GCD up to a constant.
  std::expected<std::optional<MultiPoly>, SparseGcdError> attempt(uint64_t seed) {
    Images images;
    while (images.product <= target) {
      budget_poll();
      auto p = next_prime();
      if (!p) return std::unexpected(p.error());
      auto im = image(*p, seed);
      if (!im) return std::unexpected(im.error());
      if (!*im) continue;
      auto& [poly, d] = **im;
      // A greater degree is an unlucky prime or anchor; a smaller one shows the
      // earlier images were unlucky.
      if (images.degree >= 0 && d > images.degree) continue;
      if (d < images.degree) images = Images{};
      images.degree = d;
      images.list.emplace_back(std::move(poly), *p);
      images.product *= ulong(*p);
    }
    auto lifted = modular_lift_crt(images.list);
    if (!lifted) return Failure({SparseGcdError::CrtLifting, {}, lifted.error(), {}});
    MultiPoly l = sign_normalised_primitive(std::move(*lifted));
    if (l.is_zero() || int64_t(degree_in_first(l)) != images.degree) return std::optional<MultiPoly>();
    if (!MultiPoly::exact_div(f_in, l) || !MultiPoly::exact_div(g_in, l)) return std::optional<MultiPoly>();
    return std::optional<MultiPoly>(std::move(l));
  }
};

// a + x₁^e·b, with e past a's degree in x₁ so that b's leading coefficient
// leads: gcd(a + h·b, b) = gcd(a, b) for every h.
MultiPoly led_by(const MultiPoly& a, const MultiPoly& b) {
  const uint64_t da = degree_in_first(a), db = degree_in_first(b);
  const uint64_t e = da >= db ? da - db + 1 : 0;
  TermMap shift;
  shift[e == 0 ? ExpVec{} : ExpVec{uint32_t(e)}] = 1;
  return MultiPoly::add(a, MultiPoly::mul(MultiPoly(a.vars, std::move(shift)), b));
}

// FLINT's dense GCD, made primitive with a positive leading coefficient.
std::expected<MultiPoly, SparseGcdError> dense_gcd(const MultiPoly& f, const MultiPoly& g) {
  auto d = MultiPoly::gcd(f, g);
  if (!d) return Failure(refused(kDenseRefused));
  return sign_normalised_primitive(std::move(*d));
}

}  // namespace

std::expected<MultiPoly, SparseGcdError> gcd_sparse(const MultiPoly& f, const MultiPoly& g, uint64_t term_bound,
                                                    uint32_t degree_bound, uint64_t seed) {
  if (f.vars != g.vars) return Failure({SparseGcdError::IncompatibleVariables, {}, {}, {}});
  if (f.is_zero()) return g;
  if (g.is_zero()) return f;
  // Images normalised at each point recover the GCD only when its leading
  // coefficient in the first variable is known up to a constant: it divides
  // the inputs' leading coefficients, so one of them being an integer makes it
  // an integer. Otherwise (y·(x + 1) and y·(x + 2), whose GCD y the monic
  // images never see) the dense GCD answers.
  // When only one of them has an integer leading coefficient, the other is
  // replaced by itself plus a multiple of the first that leads: then neither
  // vanishes nor drops in degree at any point (which the content of y·(x + 1)
  // in y would at y = 0), whatever the prime.
  const auto lf = constant_leading_coefficient(f), lg = constant_leading_coefficient(g);
  if (!lf && !lg) return dense_gcd(f, g);
  const MultiPoly f1 = lf ? f : led_by(f, g);
  const MultiPoly g1 = lg ? g : led_by(g, f);
  const mpz_class gamma = gcd(*constant_leading_coefficient(f1), *constant_leading_coefficient(g1));
  auto bf = modular_mignotte_bound(f1), bg = modular_mignotte_bound(g1);
  if (!bf) return Failure({SparseGcdError::CrtLifting, {}, bf.error(), {}});
  if (!bg) return Failure({SparseGcdError::CrtLifting, {}, bg.error(), {}});
  Run run{f1, g1, f, g, term_bound, degree_bound, f1.integer_content() * g1.integer_content() * gamma, gamma,
          2 * gamma * std::min(*bf, *bg), std::max<uint64_t>({2 * term_bound + 2, uint64_t(degree_bound) + 2, 3}), {}};
  std::optional<SparseGcdError> last;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // Small primes make bad points likely (a leading coefficient vanishing, a
    // GCD of greater degree): each retry draws its primes from a larger range.
    if (attempt > 0) run.candidate = std::max<uint64_t>(run.candidate, uint64_t(1) << (10 + 6 * attempt));
    auto r = run.attempt(seed + uint64_t(attempt) * 0x9e3779b97f4a7c15ull);
    if (r && *r) return std::move(**r);
    if (!r) {
      // An unlucky draw (a singular system, roots not found, a prime the
      // interpolation cannot use) may pass with other points and primes;
      // refusals of the GCD itself and lifting failures do not change.
      if (r.error().variant != SparseGcdError::Interpolation) return std::unexpected(r.error());
      last = r.error();
    }
  }
  if (last) return std::unexpected(*last);
  // Every attempt gave a candidate that is not the GCD: the dense GCD answers.
  return dense_gcd(f, g);
}

}  // namespace quorvane
