#include "modular/sparse_gcd.hpp"

#include <algorithm>

#include "errors/polynomial_codes.hpp"
#include "errors/wrapped_errors.hpp"
#include "modular/word_arith.hpp"

namespace quorvane {

errors::CodedError SparseGcdError::coded() const {
  switch (variant) {
    case Interpolation:
      if (interpolation->variant == SparseInterpErrorKind::Budget) return interpolation->coded();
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
// The univariate images are dense and their GCDs schoolbook: keep them small.
constexpr uint64_t kMaxFirstDegree = uint64_t(1) << 14;
}  // namespace

std::optional<FpPoly> eval_multipoly_mod_p(const MultiPolyFp& image, const std::vector<uint64_t>& point) {
  const uint64_t p = image.modulus;
  uint64_t length = 1;
  for (const auto& [key, c] : image.terms) length = std::max<uint64_t>(length, (key.empty() ? 0 : key[0]) + 1ull);
  if (length > kMaxFirstDegree + 1) return std::nullopt;
  FpPoly out(length, 0);
  for (const auto& [key, c] : image.terms) {
    uint64_t t = c;
    for (size_t s = 1; s < key.size(); ++s) {
      if (key[s] == 0) continue;
      const uint64_t y = s - 1 < point.size() ? point[s - 1] % p : 0;
      t = mul_mod(t, pow_mod(y, key[s], p), p);
    }
    const size_t e = key.empty() ? 0 : key[0];
    out[e] = add_mod(out[e], t, p);
  }
  while (out.size() > 1 && out.back() == 0) out.pop_back();
  return out;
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
    if (auto t = budget_tick(); !t)
      return Failure({SparseGcdError::Interpolation, SparseInterpErrorKind{SparseInterpErrorKind::Budget, 0, 0, {}, t.error()}, {}, {}});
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
    auto u = eval_multipoly_mod_p(*fp, anchor), v = eval_multipoly_mod_p(*gp, anchor);
    if (!u || !v) return Failure(refused(kTooLong));
    const FpPoly h = fp_poly_gcd(*u, *v, p);
    const int64_t d = fp_poly_degree(h);
    MultiPolyFp image{f.vars, p, {}};
    if (n <= 1) {
      for (size_t e = 0; e < h.size(); ++e)
        if (h[e]) image.terms[e == 0 ? ExpVec{} : ExpVec{uint32_t(e)}] = h[e];
    } else {
      const std::vector<ExprId> rest(f.vars.begin() + 1, f.vars.end());
      for (int64_t k = 0; k <= std::max<int64_t>(d, 0); ++k) {
        MultiOracle oracle = [&](const std::vector<uint64_t>& y) -> uint64_t {
          auto uu = eval_multipoly_mod_p(*fp, y), vv = eval_multipoly_mod_p(*gp, y);
          const FpPoly hh = fp_poly_gcd(*uu, *vv, p);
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
  if (!l.is_zero() && l.terms.rbegin()->second < 0) l = MultiPoly::neg(std::move(l));
  l = l.primitive_part();
  // Only a common divisor is an answer: an unlucky prime or a leading
  // coefficient the images normalised away shows up here, not in the result.
  if (l.is_zero() || !MultiPoly::exact_div(f, l) || !MultiPoly::exact_div(g, l))
    return Failure(refused("the lifted candidate does not divide both inputs"));
  return l;
}

}  // namespace quorvane
