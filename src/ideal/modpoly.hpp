#pragma once
// Polynomials over a word-size prime field in the packed layout of the basis
// engines (terms descending under the ring's order), and the prime-field
// domain of the shared Buchberger loop: monic normal forms, S-polynomials and
// full reduction on geobuckets of words.
#include <flint/nmod.h>

#include <expected>
#include <optional>
#include <vector>

#include "ideal/reducer_set.hpp"
#include "ideal/zpoly.hpp"

namespace quorvane::ideal {

struct ModPoly {
  std::vector<uint32_t> mons;
  std::vector<mp_limb_t> coeffs;

  size_t size() const { return coeffs.size(); }
  bool is_zero() const { return coeffs.empty(); }
  const uint32_t* mon(const Ring& r, size_t i) const { return mons.data() + i * r.stride(); }
  const uint32_t* lm() const { return mons.data(); }
  mp_limb_t lc() const { return coeffs.front(); }
  void push(const Ring& r, const uint32_t* m, mp_limb_t c) {
    mons.insert(mons.end(), m, m + r.stride());
    coeffs.push_back(c);
  }
};

// The image of p modulo the prime; absent when its leading coefficient vanishes there.
std::optional<ModPoly> mod_image(const ZPoly& p, const Ring& r, nmod_t mod);

struct ModDomain {
  using Poly = ModPoly;
  const Ring& r;
  nmod_t mod;

  const Ring& ring() const { return r; }
  void normalize(ModPoly& p) const;  // monic
  ModPoly copy(const ModPoly& p) const { return p; }
  bool swelled(const ModPoly&) const { return false; }
  std::expected<ModPoly, GbFailure> s_poly(const ModPoly& f, const ModPoly& g) const;
  std::expected<ModPoly, GbFailure> reduce(ModPoly p, const BasicReducerSet<ModPoly>& set,
                                           ReducerChoice choice) const;
  // Reduction of p, each term by the reducer `pick` names for it (none: the term
  // is kept).
  std::expected<ModPoly, GbFailure> reduce_picked(ModPoly p, const ReducerPick<ModPoly>& pick) const;
};

}  // namespace quorvane::ideal
