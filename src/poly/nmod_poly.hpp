#pragma once
// Owners of one FLINT polynomial and one FLINT matrix over ℤ/nℤ (word-sized n).
#include <flint/nmod_mat.h>
#include <flint/nmod_poly.h>

#include <cstdint>

namespace quorvane {

struct NmodPoly {
  nmod_poly_t p;
  explicit NmodPoly(uint64_t n) { nmod_poly_init(p, n); }
  ~NmodPoly() { nmod_poly_clear(p); }
  NmodPoly(const NmodPoly&) = delete;
  NmodPoly& operator=(const NmodPoly&) = delete;
};

struct NmodMat {
  nmod_mat_t m;
  NmodMat(slong rows, slong cols, ulong n) { nmod_mat_init(m, rows, cols, n); }
  ~NmodMat() { nmod_mat_clear(m); }
  NmodMat(const NmodMat&) = delete;
  NmodMat& operator=(const NmodMat&) = delete;
};

}  // namespace quorvane
