#pragma once
// Owner of one FLINT polynomial over ℤ/nℤ (word-sized n).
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

}  // namespace quorvane
