#include "matrix/coprime_images.hpp"

#include <flint/ulong_extras.h>

namespace quorvane {

namespace {

// A prime just below 2^62: a chance value of the atoms makes an image lose
// degree or share a root only with probability about degree / 2^62.
constexpr ulong kImagePrime = (UWORD(1) << 62) - 57;

ulong image_prime() { return kImagePrime; }

// Fixed, well-spread values (splitmix64), so a decision never depends on a run.
ulong atom_value(size_t v, ulong p) {
  uint64_t z = 0x9e3779b97f4a7c15ULL * (uint64_t(v) + 1);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  z ^= z >> 31;
  return ulong(z % (p - 2)) + 2;
}

}  // namespace

CoprimeImages::CoprimeImages(const AtomPoly& den) {
  const ulong p = image_prime();
  const size_t nvars = size_t(den.ctx()->zctx->minfo->nvars);
  for (size_t v = 0; v < nvars; ++v) values_.push_back(atom_value(v, p));
  std::vector<slong> degrees(nvars);
  fmpq_mpoly_degrees_si(degrees.data(), den.get(), den.ctx());
  for (size_t v = 0; v < nvars; ++v) {
    if (degrees[v] <= 0) continue;
    NmodPoly img = image(den, v);
    if (nmod_poly_degree(img.p) != degrees[v]) {
      usable_ = false;
      return;
    }
    images_.push_back(Image{v, std::move(img)});
  }
}

// Each term's coefficient (of the primitive integer part: a constant factor
// changes no gcd) times the values of the other atoms to their exponents.
NmodPoly CoprimeImages::image(const AtomPoly& poly, size_t var) const {
  const ulong p = image_prime();
  NmodPoly out(p);
  const fmpz_mpoly_struct* z = poly.get()->zpoly;
  const fmpz_mpoly_ctx_struct* zctx = poly.ctx()->zctx;
  std::vector<ulong> exps(values_.size());
  for (slong t = 0; t < z->length; ++t) {
    fmpz_mpoly_get_term_exp_ui(exps.data(), z, t, zctx);
    ulong c = fmpz_fdiv_ui(z->coeffs + t, p);
    for (size_t w = 0; w < values_.size() && c != 0; ++w)
      if (w != var && exps[w] != 0) c = nmod_mul(c, n_powmod2_ui_preinv(values_[w], exps[w], p, out.p->mod.ninv), out.p->mod);
    const slong at = slong(exps[var]);
    nmod_poly_set_coeff_ui(out.p, at, nmod_add(nmod_poly_get_coeff_ui(out.p, at), c, out.p->mod));
  }
  return out;
}

bool CoprimeImages::proves_coprime(const AtomPoly& num) const {
  if (!usable_) return false;
  for (const Image& im : images_) {
    const NmodPoly n = image(num, im.var);
    if (nmod_poly_is_zero(n.p)) return false;
    NmodPoly g(image_prime());
    nmod_poly_gcd(g.p, im.den.p, n.p);
    if (nmod_poly_degree(g.p) > 0) return false;
  }
  return true;
}

}  // namespace quorvane
