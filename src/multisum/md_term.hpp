#pragma once
// Proper hypergeometric terms in n and m bound indices,
// rational(n, x)·w^n·∏ z_t^(x_t)·∏ Γ(affine)^e, and their exact shift
// quotients; and the error of multi-index telescoping.
#include <string>
#include <vector>

#include "errors/coded_error.hpp"
#include "multisum/md_poly.hpp"

namespace quorvane::multisum {

struct TelescopingError {
  enum Variant : uint8_t { NotProperHypergeometric, SearchExhausted, InvalidInput };
  Variant variant;
  std::string message;

  std::string display() const;
  errors::CodedError coded() const;
};

inline TelescopingError not_proper(std::string m) { return {TelescopingError::NotProperHypergeometric, std::move(m)}; }
inline TelescopingError exhausted(std::string m) { return {TelescopingError::SearchExhausted, std::move(m)}; }

struct MdGammaFactor {
  std::vector<int64_t> coefficients;  // a_0 (n) … a_m
  mpq_class constant;
  int32_t exponent = 1;
};

struct MdAffineForm {
  std::vector<int64_t> coefficients;
  mpq_class constant;
};

struct MdTerm {
  std::vector<mpq_class> index_ratios;
  std::vector<MdGammaFactor> gamma_factors;
  mpq_class n_ratio = 1;
  size_t index_count = 0;
  MdRatFunc rational;

  static MdTerm neutral(size_t m);
  static std::optional<MdTerm> pow(const MdTerm& t, int32_t k);
};

struct Vars {
  ExprId n;
  std::vector<ExprId> indices;
  size_t nvars() const { return indices.size() + 1; }
};

std::expected<MdTerm, TelescopingError> parse_md_term(ExprId e, const Vars& v, ExprPool& pool, int depth = 0);
std::optional<MdRatFunc> parse_md_rational(ExprId e, const Vars& v, const ExprPool& pool, int depth = 0);
std::optional<mpq_class> md_rational_constant(ExprId e, const ExprPool& pool, int depth = 0);
std::optional<MdAffineForm> parse_affine_form(ExprId e, const Vars& v, const ExprPool& pool);
std::expected<mpq_class, TelescopingError> rational_pow(const mpq_class& b, int64_t k);
// F(v + d·e_c)/F(v), unreduced; c = 0 is n.
std::expected<MdRatFunc, TelescopingError> md_shift_quotient(const MdTerm& F, size_t c, int64_t d);

}  // namespace quorvane::multisum
