/*
 * Ties a FLINT matrix's init and clear to one object's lifetime and lends out pointers into it.
 */
#pragma once
// Owner of one FLINT integer matrix.
#include <flint/fmpz_mat.h>

namespace quorvane {

class FmpzMat {
 public:
  FmpzMat(slong rows, slong cols) { fmpz_mat_init(m_, rows, cols); }
  ~FmpzMat() { fmpz_mat_clear(m_); }
  // A memberwise copy would clear the same entries twice.
  FmpzMat(const FmpzMat&) = delete;
  FmpzMat& operator=(const FmpzMat&) = delete;

  fmpz_mat_struct* get() { return m_; }
  const fmpz_mat_struct* get() const { return m_; }
  // Indices count from 0 and are not checked.
  fmpz* at(slong i, slong j) { return fmpz_mat_entry(m_, i, j); }
  const fmpz* at(slong i, slong j) const { return fmpz_mat_entry(m_, i, j); }

 private:
  fmpz_mat_t m_;
};

}  // namespace quorvane
