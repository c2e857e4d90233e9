#include "matrix/coprime_images.hpp"

#include <flint/ulong_extras.h>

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
  den_images_ = images(den);
  for (size_t k = 0; k < vars_.size(); ++k)
    if (nmod_poly_degree(den_images_[k].p) != degrees[vars_[k]]) usable_ = false;
}

// Each term's coefficient (of the primitive integer part: a constant factor
// changes no gcd) times the values of the other atoms to their exponents:
// the product over all atoms before v times the product over all after it.
std::vector<NmodPoly> CoprimeImages::images(const AtomPoly& poly) const {
  std::vector<NmodPoly> out(vars_.size(), NmodPoly(kImagePrime));
  if (vars_.empty()) return out;
  const nmod_t mod = out[0].p->mod;
  const fmpz_mpoly_struct* z = poly.get()->zpoly;
  const fmpz_mpoly_ctx_struct* zctx = poly.ctx()->zctx;
  const size_t nvars = values_.size();
  std::vector<ulong> exps(nvars), powers(nvars), suffix(nvars + 1);
  for (slong t = 0; t < z->length; ++t) {
    fmpz_mpoly_get_term_exp_ui(exps.data(), z, t, zctx);
    const ulong c = fmpz_fdiv_ui(z->coeffs + t, kImagePrime);
    for (size_t w = 0; w < nvars; ++w)
      powers[w] = exps[w] == 0 ? 1 : n_powmod2_ui_preinv(values_[w], exps[w], mod.n, mod.ninv);
    suffix[nvars] = 1;
    for (size_t w = nvars; w-- > 0;) suffix[w] = nmod_mul(suffix[w + 1], powers[w], mod);
    ulong prefix = c;
    for (size_t w = 0, k = 0; w < nvars && k < vars_.size(); ++w) {
      if (vars_[k] == w) {
        nmod_poly_struct* img = out[k++].p;
        const slong at = slong(exps[w]);
        const ulong term = nmod_mul(prefix, suffix[w + 1], mod);
        nmod_poly_set_coeff_ui(img, at, nmod_add(nmod_poly_get_coeff_ui(img, at), term, mod));
      }
      prefix = nmod_mul(prefix, powers[w], mod);
    }
  }
  return out;
}

bool CoprimeImages::proves_coprime(const AtomPoly& num) const {
  if (!usable_) return false;
  const std::vector<NmodPoly> num_images = images(num);
  NmodPoly g(kImagePrime);
  for (size_t k = 0; k < vars_.size(); ++k) {
    if (nmod_poly_is_zero(num_images[k].p)) return false;
    nmod_poly_gcd(g.p, den_images_[k].p, num_images[k].p);
    if (nmod_poly_degree(g.p) > 0) return false;
  }
  return true;
}

}  // namespace quorvane
