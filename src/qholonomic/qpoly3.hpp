#pragma once
// Integer polynomials in q, X = q^n and K = q^k (FLINT, one shared context),
// as copyable values, and the field Q(q, q^n)(q^k) as reduced quotients of
// them. Every exponent is capped (kMaxExponent) before a term is built, so no
// key wraps; a result past the cap throws QOverflow, which the entry turns
// into a coded refusal.
#include <flint/fmpz_mpoly.h>
#include <gmpxx.h>

#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "poly/fmpz_mpoly.hpp"

namespace quorvane::qholonomic {

inline constexpr int kVarQ = 0, kVarX = 1, kVarK = 2;
// Largest exponent of q, X or K in any stored polynomial.
inline constexpr int64_t kMaxExponent = int64_t(1) << 24;

struct QOverflow : std::exception {
  const char* what() const noexcept override { return "q-exponent overflow"; }
};

using Exp3 = std::array<int64_t, 3>;

class ZPoly {
 public:
  ZPoly();
  ZPoly(const ZPoly& o);
  ZPoly(ZPoly&& o) noexcept;
  ZPoly& operator=(const ZPoly& o);
  ZPoly& operator=(ZPoly&& o) noexcept;
  ~ZPoly();

  static ZPoly constant(const mpz_class& c);
  // c·q^e0·X^e1·K^e2 with every exponent in 0..kMaxExponent.
  static ZPoly monomial(const mpz_class& c, const Exp3& e);

  bool is_zero() const;
  bool is_one() const;
  size_t length() const;
  // Term i: coefficient and exponents.
  mpz_class coeff(size_t i) const;
  Exp3 exps(size_t i) const;
  int64_t degree(int var) const;  // -1 for zero
  bool equals(const ZPoly& o) const;

  ZPoly operator+(const ZPoly& o) const;
  ZPoly operator-(const ZPoly& o) const;
  ZPoly operator*(const ZPoly& o) const;
  ZPoly neg() const;
  // Absent unless o divides this exactly (o nonzero).
  std::optional<ZPoly> divides(const ZPoly& o) const;
  static ZPoly gcd(const ZPoly& a, const ZPoly& b);
  // The coefficient of K^r as a polynomial in q and X.
  ZPoly coeff_k(int64_t r) const;
  // Terms rebuilt as c·q^(a + s·b_var)·(others), with the lowest q exponent
  // moved to 0; `offset` receives that shift: result = this(...)·q^offset.
  ZPoly substitute_shift(int var, int64_t s, int64_t& offset) const;
  // X -> q^n0, K -> q^k0 (n0, k0 may be negative); result = value·q^offset.
  ZPoly evaluate(int64_t n0, int64_t k0, int64_t& offset) const;
  // Irreducible factors with multiplicities (the integer content dropped);
  // absent when the factorisation fails.
  static std::optional<std::vector<std::pair<ZPoly, int64_t>>> factor(const ZPoly& p);
  // Positive-leading-coefficient sign in FLINT's order.
  int sign() const;

  fmpz_mpoly_struct* get() { return p_; }
  const fmpz_mpoly_struct* get() const { return p_; }

 private:
  fmpz_mpoly_t p_;
};

// An element of Q(q, X, K): num/den, coprime, den with positive leading
// coefficient, no common power of q; zero is 0/1.
struct QFrac {
  ZPoly num;
  ZPoly den;

  QFrac();
  static QFrac from_poly(ZPoly p);
  static QFrac integer(const mpz_class& c);
  static QFrac rational(const mpq_class& c);
  // c·q^p·X^a·K^b, any signs.
  static QFrac monomial(int64_t a, int64_t b, int64_t p);
  static QFrac make(ZPoly num, ZPoly den);  // den nonzero

  bool is_zero() const { return num.is_zero(); }
  bool is_one() const { return num.is_one() && den.is_one(); }
  bool equals(const QFrac& o) const { return num.equals(o.num) && den.equals(o.den); }

  QFrac operator+(const QFrac& o) const;
  QFrac operator-(const QFrac& o) const;
  QFrac operator*(const QFrac& o) const;
  QFrac neg() const;
  std::optional<QFrac> inv() const;
  std::optional<QFrac> div(const QFrac& o) const;
  std::optional<QFrac> pow(int64_t e) const;
  // X -> q^s·X and K -> q^s·K.
  QFrac shift_n(int64_t s) const;
  QFrac shift_k(int64_t s) const;
  // The value at X = q^n0, K = q^k0 (a function of q alone); absent at a pole.
  std::optional<QFrac> eval(int64_t n0, int64_t k0) const;
  // Free of X and K.
  bool is_q_only() const;
};

// 1 - q^f as an element of Q(q).
QFrac one_minus_q_power(int64_t f);

}  // namespace quorvane::qholonomic
