#pragma once
// The symbolic route of determinants, characteristic polynomials and
// inverses: every entry is read as a polynomial with rational coefficients
// in "atoms", the subexpressions that are not sums, products, literals or
// bounded integer powers (symbols, function calls, other powers). Every
// identity that holds for polynomials in independent atoms holds for the
// entries, so results are exact; the simplifier may reduce them further.
#include <flint/fmpq_mpoly.h>

#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include "budget/budget.hpp"
#include "matrix/matrix.hpp"

namespace quorvane {

class AtomRing {
 public:
  // The ring of the atoms of every entry of m (in first-seen order).
  static std::shared_ptr<AtomRing> for_entries(const std::vector<ExprId>& entries, const ExprPool& pool);
  ~AtomRing() { fmpq_mpoly_ctx_clear(ctx_); }
  AtomRing(const AtomRing&) = delete;
  AtomRing& operator=(const AtomRing&) = delete;

  fmpq_mpoly_ctx_struct* ctx() { return ctx_; }
  const std::vector<ExprId>& atoms() const { return atoms_; }
  // True when every atom is a free symbol, so that a nonzero polynomial is a
  // nonzero function of them.
  bool atoms_independent(const ExprPool& pool) const;

 private:
  explicit AtomRing(std::vector<ExprId> atoms);
  std::vector<ExprId> atoms_;
  fmpq_mpoly_ctx_t ctx_;
};

// Owner of one polynomial of an AtomRing.
class AtomPoly {
 public:
  explicit AtomPoly(std::shared_ptr<AtomRing> ring) : ring_(std::move(ring)) { fmpq_mpoly_init(p_, ring_->ctx()); }
  ~AtomPoly() { fmpq_mpoly_clear(p_, ring_->ctx()); }
  AtomPoly(const AtomPoly& o) : ring_(o.ring_) {
    fmpq_mpoly_init(p_, ring_->ctx());
    fmpq_mpoly_set(p_, o.p_, ring_->ctx());
  }
  AtomPoly& operator=(const AtomPoly& o) {
    if (this != &o) fmpq_mpoly_set(p_, o.p_, ring_->ctx());
    return *this;
  }
  AtomPoly(AtomPoly&& o) noexcept : ring_(o.ring_) {
    fmpq_mpoly_init(p_, ring_->ctx());
    fmpq_mpoly_swap(p_, o.p_, ring_->ctx());
  }
  AtomPoly& operator=(AtomPoly&& o) noexcept {
    fmpq_mpoly_swap(p_, o.p_, ring_->ctx());
    return *this;
  }

  fmpq_mpoly_struct* get() { return p_; }
  const fmpq_mpoly_struct* get() const { return p_; }
  fmpq_mpoly_ctx_struct* ctx() const { return ring_->ctx(); }
  const std::shared_ptr<AtomRing>& ring() const { return ring_; }
  bool is_zero() const { return fmpq_mpoly_is_zero(p_, ring_->ctx()) != 0; }

  AtomPoly operator+(const AtomPoly& b) const;
  AtomPoly operator-(const AtomPoly& b) const;
  AtomPoly operator*(const AtomPoly& b) const;
  AtomPoly operator-() const;
  // Absent when b does not divide this one (b nonzero).
  std::optional<AtomPoly> divided_by(const AtomPoly& b) const;
  static AtomPoly constant(std::shared_ptr<AtomRing> ring, long c);
  static AtomPoly gcd(const AtomPoly& a, const AtomPoly& b);

  ExprId to_expr(ExprPool& pool) const;

 private:
  std::shared_ptr<AtomRing> ring_;
  fmpq_mpoly_t p_;
};

// An integer polynomial of an AtomRing. Sums of many products (minors) over
// the integers skip the bookkeeping of rational polynomials, which rescale
// both operands to a common content and take the gcd of all coefficients
// after every sum.
class AtomIntPoly {
 public:
  explicit AtomIntPoly(std::shared_ptr<AtomRing> ring) : ring_(std::move(ring)) { fmpz_mpoly_init(p_, ctx()); }
  ~AtomIntPoly() { fmpz_mpoly_clear(p_, ctx()); }
  AtomIntPoly(const AtomIntPoly&) = delete;
  AtomIntPoly& operator=(const AtomIntPoly&) = delete;
  AtomIntPoly(AtomIntPoly&& o) noexcept : ring_(o.ring_) {
    fmpz_mpoly_init(p_, ctx());
    fmpz_mpoly_swap(p_, o.p_, ctx());
  }
  AtomIntPoly& operator=(AtomIntPoly&& o) noexcept {
    fmpz_mpoly_swap(p_, o.p_, ctx());
    return *this;
  }

  // n·p, for an integer n that clears p's denominators.
  static AtomIntPoly scaled(const AtomPoly& p, const fmpz_t n);
  static AtomIntPoly constant(std::shared_ptr<AtomRing> ring, long c);
  fmpz_mpoly_ctx_struct* ctx() const { return ring_->ctx()->zctx; }
  bool is_zero() const { return fmpz_mpoly_is_zero(p_, ctx()) != 0; }

  AtomIntPoly operator*(const AtomIntPoly& b) const;
  AtomIntPoly& operator+=(const AtomIntPoly& b);
  AtomIntPoly& operator-=(const AtomIntPoly& b);
  // This over a nonzero integer n, as a rational polynomial.
  AtomPoly divided_by(const fmpz_t n) const;

 private:
  std::shared_ptr<AtomRing> ring_;
  fmpz_mpoly_t p_;
};

// The entries of m as polynomials of one ring, row-major. An entry whose
// expansion is past the size caps (read from its graph) is refused with the
// size error before anything is multiplied; a budget spent while they are
// read is returned, as the elimination that follows returns it.
std::expected<std::vector<AtomPoly>, BudgetError> atom_polys(const Matrix& m, const ExprPool& pool);

}  // namespace quorvane

namespace quorvane {

// Determinant of the n × n row-major grid, n ≥ 1: fraction-free (Bareiss), or
// by minors for a small grid of entries of one or two terms.
std::expected<AtomPoly, BudgetError> atom_det(std::vector<AtomPoly> a, size_t n);
// The common denominator d (± det A: the last pivot of fraction-free
// elimination on [A | I]) and the n × n grid N = d·A⁻¹ (± the adjugate).
// Small grids take them from minors shared between the cofactors, larger
// ones from elimination and back substitution. Absent when A is singular.
struct AtomInverse {
  AtomPoly denominator;
  std::vector<AtomPoly> numerators;
};
std::expected<std::optional<AtomInverse>, BudgetError> atom_inverse(const std::vector<AtomPoly>& a, size_t n);
// Division-free (Berkowitz) characteristic polynomial det(λI − A) of the
// n × n grid: n + 1 coefficients, the leading 1 first.
std::expected<std::vector<AtomPoly>, BudgetError> atom_charpoly(const std::vector<AtomPoly>& a, size_t n);

}  // namespace quorvane
