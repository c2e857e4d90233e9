#pragma once
// Proper hypergeometric terms R(n, k) * z^k * w^n * prod Gamma(a*n + b*k + c)^e
// read from pool expressions, and their shift quotients in k and in n, exact
// in Q(n)(k). Readers return absent values; the term parser returns coded
// errors naming the offending piece. Sizes are capped before work.
#include <gmpxx.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "holonomic/qnk_frac.hpp"
#include "holonomic/zeilberger_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane::holonomic {

struct GammaFactor {
  int64_t a = 0;  // coefficient of n
  int64_t b = 0;  // coefficient of k
  mpq_class c;    // constant
  int32_t e = 1;  // exponent
};

struct HyperTerm {
  QnkFrac rational;
  std::vector<GammaFactor> gammas;
  mpq_class z = 1;  // base of z^k
  mpq_class w = 1;  // base of w^n
};

struct AffineNk {
  int64_t a = 0;
  int64_t b = 0;
  mpq_class c;
};

// Limits of the readers.
inline constexpr int kMaxParseDepth = 64;
inline constexpr int32_t kMaxLiteralExponent = 32;
inline constexpr int64_t kMaxExpFactorExponent = 1024;
inline constexpr int64_t kMaxGammaShift = 512;
// Size caps of one parsed term: degrees in k and in n of its rational part,
// coefficient bits, the number of gamma factors and the bits of z and w.
inline constexpr int64_t kMaxTermDegree = 512;
inline constexpr uint64_t kMaxTermBits = uint64_t(1) << 20;
inline constexpr size_t kMaxGammaFactors = 64;
// Largest |exponent| of one gamma factor (nested powers multiply exponents).
inline constexpr int64_t kMaxGammaExponent = 64;

std::expected<HyperTerm, ZeilbergerError> parse_hyper_term(ExprPool& pool, ExprId expr, ExprId n, ExprId k,
                                                           int depth = 0);
// The refusal parse_hyper_term gives a literal exponent past its range, read
// in one walk of the graph: asked before the size of the expansion, so such
// a power is named as what it is.
std::optional<ZeilbergerError> literal_exponent_refusal(const ExprPool& pool, ExprId expr);
std::optional<QnkFrac> expr_to_qnkfrac(const ExprPool& pool, ExprId expr, ExprId n, ExprId k, int depth = 0);
std::optional<AffineNk> parse_affine_nk(const ExprPool& pool, ExprId expr, ExprId n, ExprId k);
std::optional<mpq_class> eval_rational_constant(const ExprPool& pool, ExprId expr, int depth = 0);
std::optional<int32_t> expr_as_i32(const ExprPool& pool, ExprId expr);
bool rational_bits_within_4096(const mpq_class& q);
std::expected<mpq_class, ZeilbergerError> exp_factor_pow(const mpq_class& base, int64_t e);
std::optional<HyperTerm> hyper_term_pow(const HyperTerm& t, int32_t e);

// Shift quotients.
QnPoly gamma_argument(const GammaFactor& g);
std::expected<QnkFrac, ZeilbergerError> gamma_shift_ratio(const QnPoly& x, int64_t s);
std::expected<QnkFrac, ZeilbergerError> k_shift_quotient(const HyperTerm& t);
std::expected<QnkFrac, ZeilbergerError> n_shift_quotient(const HyperTerm& t, int64_t j);
std::expected<std::vector<QnkFrac>, ZeilbergerError> n_shift_quotients(const HyperTerm& t, int64_t J);

// Degrees and coefficient bits of a fraction, for the size caps.
struct QnkSize {
  int64_t deg_k = 0;
  int64_t deg_n = 0;
  uint64_t bits = 0;
};
QnkSize qnk_size(const QnkFrac& f);
bool qnk_size_ok(const QnkSize& s);

}  // namespace quorvane::holonomic
