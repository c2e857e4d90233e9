#pragma once
// FLINT's multivariate integer polynomials behind MultiPoly: products, GCD,
// exact division, resultant and factorisation. One context per number of
// variables and thread, made on first use and kept.
// Inputs with a degree above kMaxFlintDegree in some variable are not handed
// to FLINT: GCD and division report absent, factorisation FlintFailure.
#include <flint/fmpz_mpoly.h>

#include <expected>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "poly/multipoly.hpp"

namespace quorvane {

// Shared owner of one FLINT context (lexicographic order).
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
  bool is_zero() const { return fmpz_mpoly_is_zero(p_, ctx_->get()) != 0; }

  // Absent when the divisor does not divide; a zero divisor is an InternalError.
  static std::unique_ptr<FmpzMpoly> divides(const FmpzMpoly& a, const FmpzMpoly& b);
  static std::unique_ptr<FmpzMpoly> resultant(const FmpzMpoly& a, const FmpzMpoly& b, size_t var);

 private:
  std::shared_ptr<FmpzMpolyCtx> ctx_;
  fmpz_mpoly_t p_;
};

// The calling thread's context for `nvars` variables (at least one).
std::shared_ptr<FmpzMpolyCtx> flint_context(size_t nvars);

std::unique_ptr<FmpzMpoly> flint_mpoly_gcd(const FmpzMpoly& a, const FmpzMpoly& b);
std::unique_ptr<FmpzMpoly> to_fmpz_mpoly(const TermMap& p, const std::shared_ptr<FmpzMpolyCtx>& ctx);
std::unique_ptr<FmpzMpoly> to_fmpz_mpoly(const MultiPoly& p, const std::shared_ptr<FmpzMpolyCtx>& ctx);
// a·b through FLINT, handed over in pieces of at most kMaxFlintCallWork term
// products with a budget poll between them. Exponent sums must fit 32 bits.
TermMap flint_mul_term_maps(const TermMap& a, const TermMap& b);
TermMap from_fmpz_mpoly(const FmpzMpoly& p);

}  // namespace quorvane
