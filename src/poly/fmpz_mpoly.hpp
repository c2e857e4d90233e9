#pragma once
// Owners of FLINT's multivariate integer polynomials and their contexts
// (lexicographic order, variable 0 most significant), and the conversions
// between them and ordered term maps.
#include <flint/fmpz_mpoly.h>
#include <gmpxx.h>

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace quorvane {

using ExpVec = std::vector<uint32_t>;
using TermMap = std::map<ExpVec, mpz_class>;

// Shared owner of one FLINT context.
class FmpzMpolyCtx {
 public:
  static std::shared_ptr<FmpzMpolyCtx> create(size_t nvars);
  ~FmpzMpolyCtx() { fmpz_mpoly_ctx_clear(ctx_); }
  FmpzMpolyCtx(const FmpzMpolyCtx&) = delete;
  FmpzMpolyCtx& operator=(const FmpzMpolyCtx&) = delete;

  fmpz_mpoly_ctx_struct* get() { return ctx_; }
  size_t nvars() const { return size_t(ctx_->minfo->nvars); }

 private:
  explicit FmpzMpolyCtx(size_t nvars) { fmpz_mpoly_ctx_init(ctx_, slong(nvars), ORD_LEX); }
  fmpz_mpoly_ctx_t ctx_;
};

// The calling thread's context for `nvars` variables (at least one), made on
// first use and kept: setting one up costs more than many small operations.
std::shared_ptr<FmpzMpolyCtx> flint_context(size_t nvars);

// One FLINT polynomial plus a reference to its context.
class FmpzMpoly {
 public:
  explicit FmpzMpoly(std::shared_ptr<FmpzMpolyCtx> ctx) : ctx_(std::move(ctx)) { fmpz_mpoly_init(p_, ctx_->get()); }
  ~FmpzMpoly() { fmpz_mpoly_clear(p_, ctx_->get()); }
  FmpzMpoly(const FmpzMpoly&) = delete;
  FmpzMpoly& operator=(const FmpzMpoly&) = delete;

  fmpz_mpoly_struct* get() { return p_; }
  const fmpz_mpoly_struct* get() const { return p_; }
  const std::shared_ptr<FmpzMpolyCtx>& ctx() const { return ctx_; }
  fmpz_mpoly_ctx_struct* raw_ctx() const { return ctx_->get(); }
  size_t length() const { return size_t(fmpz_mpoly_length(p_, ctx_->get())); }
  bool is_zero() const { return fmpz_mpoly_is_zero(p_, ctx_->get()) != 0; }
  // Largest exponent of every variable (zero for the zero polynomial).
  std::vector<uint64_t> degrees() const;
  uint64_t coefficient_bits() const;

  // Absent when the divisor does not divide; a zero divisor is an InternalError.
  static std::unique_ptr<FmpzMpoly> divides(const FmpzMpoly& a, const FmpzMpoly& b);
  static std::unique_ptr<FmpzMpoly> resultant(const FmpzMpoly& a, const FmpzMpoly& b, size_t var);

 private:
  std::shared_ptr<FmpzMpolyCtx> ctx_;
  fmpz_mpoly_t p_;
};

// Terms whose exponent vectors are longer than the context's variable count
// are an InternalError.
std::unique_ptr<FmpzMpoly> to_fmpz_mpoly(const TermMap& p, const std::shared_ptr<FmpzMpolyCtx>& ctx);
// An exponent past 2^32 - 1 is an InternalError.
TermMap from_fmpz_mpoly(const FmpzMpoly& p);

}  // namespace quorvane
