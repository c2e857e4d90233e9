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

}  // namespace

std::expected<MultiPoly, SparseGcdError> gcd_sparse(const MultiPoly& f, const MultiPoly& g, uint64_t term_bound,
                                                    uint32_t degree_bound, uint64_t seed) {
  if (f.vars != g.vars) return Failure({SparseGcdError::IncompatibleVariables, {}, {}, {}});
  if (f.is_zero()) return g;
  if (g.is_zero()) return f;
  auto bf = modular_mignotte_bound(f), bg = modular_mignotte_bound(g);
  if (!bf) return Failure({SparseGcdError::CrtLifting, {}, bf.error(), {}});
  if (!bg) return Failure({SparseGcdError::CrtLifting, {}, bg.error(), {}});
  const mpz_class target = 2 * std::min(*bf, *bg);
  const mpz_class content = f.integer_content() * g.integer_content();
  const size_t n = f.vars.size();
  uint64_t candidate = std::max<uint64_t>({2 * term_bound + 2, uint64_t(degree_bound) + 2, 3});
  std::vector<uint64_t> used;
  std::vector<std::pair<MultiPolyFp, uint64_t>> images;
  mpz_class product = 1;
  while (product <= target) {
    budget_poll();
    uint64_t p = candidate;
    while (p != 0 && (!is_prime_u64(p) || std::find(used.begin(), used.end(), p) != used.end() ||
                      integer_mod_u64(content, p) == 0))
      ++p;
    if (p == 0) return Failure(refused("no further word prime"));
    candidate = p + 1;
    auto fp = modular_reduce(f, p), gp = modular_reduce(g, p);
    if (!fp || !gp || fp->is_zero() || gp->is_zero()) continue;
    used.push_back(p);
    XorShift64 rng{(p * 0x9e3779b97f4a7c15ull) ^ (p + seed)};
    if (rng.state == 0) rng.state = 0xdeadbeefcafebabeull;
    const std::vector<uint64_t> anchor = random_nonzero_residues(rng, p, n > 0 ? n - 1 : 0);
    const ImageEvaluator fe(*fp), ge(*gp);
    if (fe.length() > kMaxFirstDegree + 1 || ge.length() > kMaxFirstDegree + 1) return Failure(refused(kTooLong));
    const FpPoly h = fp_poly_gcd(fe.evaluate(anchor), ge.evaluate(anchor), p);
    const int64_t d = fp_poly_degree(h);
    MultiPolyFp image{f.vars, p, {}};
    if (n <= 1) {
      for (size_t e = 0; e < h.size(); ++e)
        if (h[e]) image.terms[e == 0 ? ExpVec{} : ExpVec{uint32_t(e)}] = h[e];
    } else {
      const std::vector<ExprId> rest(f.vars.begin() + 1, f.vars.end());
      for (int64_t k = 0; k <= std::max<int64_t>(d, 0); ++k) {
        MultiOracle oracle = [&](const std::vector<uint64_t>& y) -> uint64_t {
          const FpPoly hh = fp_poly_gcd(fe.evaluate(y), ge.evaluate(y), p);
          return size_t(k) < hh.size() ? hh[size_t(k)] : 0;
        };
        auto ck = sparse_interp(oracle, rest, term_bound, degree_bound, p, p + seed + 1 + uint64_t(k));
        if (!ck) return Failure({SparseGcdError::Interpolation, ck.error(), {}, {}});
        for (const auto& [key, c] : ck->terms) {
          ExpVec full{uint32_t(k)};
          full.insert(full.end(), key.begin(), key.end());
          while (!full.empty() && full.back() == 0) full.pop_back();
          image.terms[std::move(full)] = c;
        }
      }
    }
    images.emplace_back(std::move(image), p);
    product *= ulong(p);
  }
  auto lifted = modular_lift_crt(images);
  if (!lifted) return Failure({SparseGcdError::CrtLifting, {}, lifted.error(), {}});
  MultiPoly l = std::move(*lifted);
  if (!l.is_zero() && l.terms().rbegin()->second < 0) l = MultiPoly::neg(std::move(l));
  l = l.primitive_part();
  // Only a common divisor is an answer: an unlucky prime or a leading
  // coefficient the images normalised away shows up here, not in the result.
  if (l.is_zero() || !MultiPoly::exact_div(f, l) || !MultiPoly::exact_div(g, l))
    return Failure(refused("the lifted candidate does not divide both inputs"));
  return l;
}

}  // namespace quorvane
