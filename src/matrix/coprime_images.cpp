#include "matrix/coprime_images.hpp"

#include <flint/ulong_extras.h>

#include <algorithm>

#include "poly/size_limits.hpp"

namespace quorvane {

namespace {

// A prime just below 2^62: a chance value of the atoms makes an image lose
// degree or gain a common root only with probability about degree / 2^62,
// and then the caller only takes the gcd.
constexpr ulong kImagePrime = (UWORD(1) << 62) - 57;

// Fixed, well-spread values (splitmix64), so a decision never depends on a run.
ulong atom_value(size_t v) {
  uint64_t z = 0x9e3779b97f4a7c15ULL * (uint64_t(v) + 1);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  z ^= z >> 31;
  return ulong(z % (kImagePrime - 2)) + 2;
}

}  // namespace

CoprimeImages::CoprimeImages(const AtomPoly& den) {
  const size_t nvars = size_t(den.ctx()->zctx->minfo->nvars);
  for (size_t v = 0; v < nvars; ++v) values_.push_back(atom_value(v));
  std::vector<slong> degrees(nvars);
  fmpq_mpoly_degrees_si(degrees.data(), den.get(), den.ctx());
  for (size_t v = 0; v < nvars; ++v)
    if (degrees[v] > 0) vars_.push_back(v);
  auto den_images = images(den);
  if (!den_images) {
    usable_ = false;
    return;
  }
  den_images_ = std::move(*den_images);
  for (size_t k = 0; k < vars_.size(); ++k)
    if (nmod_poly_degree(den_images_[k].p) != degrees[vars_[k]]) usable_ = false;
}

// Each term's coefficient (of the primitive integer part: a constant factor
// changes no gcd) times the values of the other atoms to their exponents:
// the product over all atoms before v times the product over all after it.
std::optional<std::vector<NmodPoly>> CoprimeImages::images(const AtomPoly& poly) const {
  std::vector<NmodPoly> out(vars_.size(), NmodPoly(kImagePrime));
  if (vars_.empty() || poly.is_zero()) return out;
  const nmod_t mod = out[0].p->mod;
  const fmpz_mpoly_struct* z = poly.get()->zpoly;
  const fmpz_mpoly_ctx_struct* zctx = poly.ctx()->zctx;
  const size_t nvars = values_.size();
  std::vector<slong> degrees(nvars);
  fmpq_mpoly_degrees_si(degrees.data(), poly.get(), poly.ctx());
  // The images are dense: a sparse x^(3^20) would take gigabytes.
  if (std::ranges::any_of(degrees, [](slong d) { return d > slong(kMaxFlintDegree); })) return std::nullopt;
  // powers[w][e] = value of atom w to the e-th power
  std::vector<std::vector<ulong>> powers(nvars);
  for (size_t w = 0; w < nvars; ++w) {
    powers[w].resize(size_t(std::max<slong>(degrees[w], 0)) + 1, 1);
    for (size_t e = 1; e < powers[w].size(); ++e) powers[w][e] = nmod_mul(powers[w][e - 1], values_[w], mod);
  }
  std::vector<std::vector<ulong>> coeffs(vars_.size());
  for (size_t k = 0; k < vars_.size(); ++k) coeffs[k].assign(powers[vars_[k]].size(), 0);
  std::vector<ulong> exps(nvars), suffix(nvars + 1);
  for (slong t = 0; t < z->length; ++t) {
    fmpz_mpoly_get_term_exp_ui(exps.data(), z, t, zctx);
    suffix[nvars] = 1;
    for (size_t w = nvars; w-- > 0;) suffix[w] = nmod_mul(suffix[w + 1], powers[w][exps[w]], mod);
    ulong prefix = fmpz_fdiv_ui(z->coeffs + t, kImagePrime);
    for (size_t w = 0, k = 0; w < nvars && k < vars_.size(); ++w) {
      if (vars_[k] == w) {
        ulong& c = coeffs[k++][exps[w]];
        c = nmod_add(c, nmod_mul(prefix, suffix[w + 1], mod), mod);
      }
      prefix = nmod_mul(prefix, powers[w][exps[w]], mod);
    }
  }
  for (size_t k = 0; k < vars_.size(); ++k) {
    nmod_poly_struct* img = out[k].p;
    nmod_poly_fit_length(img, slong(coeffs[k].size()));
    std::copy(coeffs[k].begin(), coeffs[k].end(), img->coeffs);
    img->length = slong(coeffs[k].size());
    _nmod_poly_normalise(img);
  }
  return out;
}

bool CoprimeImages::proves_coprime(const AtomPoly& num) const {
  if (!usable_) return false;
  const auto num_images = images(num);
  if (!num_images) return false;
  NmodPoly g(kImagePrime);
  for (size_t k = 0; k < vars_.size(); ++k) {
    if (nmod_poly_is_zero((*num_images)[k].p)) return false;
    nmod_poly_gcd(g.p, den_images_[k].p, (*num_images)[k].p);
    if (nmod_poly_degree(g.p) > 0) return false;
  }
  return true;
}

}  // namespace quorvane
