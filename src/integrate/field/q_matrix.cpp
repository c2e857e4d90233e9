#include "integrate/field/q_matrix.hpp"

#include <flint/fmpq.h>
#include <flint/fmpq_mat.h>
#include <flint/fmpq_poly.h>

#include "kernel/internal_error.hpp"

namespace quorvane {

namespace {

class FmpqMat {
 public:
  explicit FmpqMat(const QMatrix& a) {
    const slong n = slong(a.size());
    for (const auto& row : a)
      if (slong(row.size()) != n) fatal("q_matrix: the matrix is not square");
    if (n == 0) fatal("q_matrix: empty matrix");
    fmpq_mat_init(m_, n, n);
    for (slong i = 0; i < n; ++i)
      for (slong j = 0; j < n; ++j) fmpq_set_mpq(fmpq_mat_entry(m_, i, j), a[size_t(i)][size_t(j)].get_mpq_t());
  }
  ~FmpqMat() { fmpq_mat_clear(m_); }
  FmpqMat(const FmpqMat&) = delete;
  FmpqMat& operator=(const FmpqMat&) = delete;
  const fmpq_mat_struct* get() const { return m_; }

 private:
  fmpq_mat_t m_;
};

}  // namespace

QPoly q_matrix_minpoly(const QMatrix& a) {
  FmpqMat m(a);
  fmpq_poly_t p;
  fmpq_poly_init(p);
  fmpq_mat_minpoly(p, m.get());
  QPoly out(size_t(fmpq_poly_length(p)));
  for (size_t i = 0; i < out.size(); ++i) fmpq_poly_get_coeff_mpq(out[i].get_mpq_t(), p, slong(i));
  fmpq_poly_clear(p);
  return poly_monic(out);
}

mpq_class q_matrix_det(const QMatrix& a) {
  FmpqMat m(a);
  fmpq_t d;
  fmpq_init(d);
  fmpq_mat_det(d, m.get());
  mpq_class out;
  fmpq_get_mpq(out.get_mpq_t(), d);
  fmpq_clear(d);
  return out;
}

}  // namespace quorvane
