#pragma once
// Owner of one FLINT rational polynomial for the length of an operation, with
// the conversions from and to the dense QPoly: callers run products,
// remainders, gcds and inverses on FLINT's arithmetic instead of coefficient-wise
// GMP rationals.
#include <flint/fmpq_poly.h>

#include "poly/qpoly.hpp"

namespace quorvane {

class FmpqPoly {
 public:
  FmpqPoly() { fmpq_poly_init(p_); }
  explicit FmpqPoly(const QPoly& q) : FmpqPoly() {
    for (size_t i = 0; i < q.size(); ++i) fmpq_poly_set_coeff_mpq(p_, slong(i), q[i].get_mpq_t());
  }
  ~FmpqPoly() { fmpq_poly_clear(p_); }
  FmpqPoly(const FmpqPoly&) = delete;
  FmpqPoly& operator=(const FmpqPoly&) = delete;
  fmpq_poly_struct* get() { return p_; }
  QPoly to_qpoly() const {
    QPoly out(size_t(fmpq_poly_length(p_)));
    for (size_t i = 0; i < out.size(); ++i) fmpq_poly_get_coeff_mpq(out[i].get_mpq_t(), p_, slong(i));
    return out;
  }

 private:
  fmpq_poly_t p_;
};

}  // namespace quorvane
