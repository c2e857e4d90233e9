#pragma once
// Owners of one FLINT polynomial and one FLINT matrix over ℤ/nℤ (word-sized n).
// The polynomial is a value: copies are deep, and a moved-from one stays a valid
// polynomial.
#include <flint/nmod_mat.h>
#include <flint/nmod_poly.h>

#include <cstdint>
#include <utility>

namespace quorvane {

struct NmodPoly {
  nmod_poly_t p;
  explicit NmodPoly(uint64_t n) { nmod_poly_init(p, n); }
  ~NmodPoly() { nmod_poly_clear(p); }
  NmodPoly(const NmodPoly& o) : NmodPoly(o.p->mod.n) { nmod_poly_set(p, o.p); }
  NmodPoly(NmodPoly&& o) noexcept : NmodPoly(o.p->mod.n) { std::swap(*p, *o.p); }
  // Whole structs are swapped, so the modulus travels with the coefficients.
  NmodPoly& operator=(const NmodPoly& o) {
    NmodPoly copy(o);
    std::swap(*p, *copy.p);
    return *this;
  }
  NmodPoly& operator=(NmodPoly&& o) noexcept {
    std::swap(*p, *o.p);
    return *this;
  }
};

struct NmodMat {
  nmod_mat_t m;
  NmodMat(slong rows, slong cols, ulong n) { nmod_mat_init(m, rows, cols, n); }
  ~NmodMat() { nmod_mat_clear(m); }
  NmodMat(const NmodMat&) = delete;
  NmodMat& operator=(const NmodMat&) = delete;
};

}  // namespace quorvane
