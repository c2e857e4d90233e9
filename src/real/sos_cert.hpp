#pragma once
// Positivity certificates: exact identities m·p = Σ blocks (Π gᵢ)·Σ w·q², with
// non-negative weights w and m = 1 or (x₁² + … + xₙ²)ᴺ, re-verified exactly.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "errors/coded_error.hpp"
#include "kernel/pool.hpp"
#include "real/ratpoly.hpp"

namespace quorvane::real {

struct WeightedSquare {
  RatPoly poly;
  mpq_class weight;
};

struct CertBlock {
  std::vector<size_t> factors;
  std::vector<WeightedSquare> squares;
};

// Keeps the square only for a positive weight and a non-zero polynomial.
void push_weighted_square(std::vector<WeightedSquare>& list, const mpq_class& weight, RatPoly poly);
RatPoly weighted_sum_of_squares(const std::vector<WeightedSquare>& list, size_t n);

struct PositivityCertificate {
  std::vector<ExprId> vars;
  std::vector<std::string> names;
  std::vector<RatPoly> constraints;
  std::vector<CertBlock> blocks;
  std::vector<std::string> log;
  RatPoly target;
  uint32_t degree = 0;
  uint8_t kind = 0;  // 0 sos, 1 handelman

  RatPoly expand() const;
  std::optional<RatPoly> find_multiplier() const;
  // Absent on success; the failure message otherwise.
  std::optional<std::string> verify() const;
  size_t num_squares() const;
  std::string claim() const { return claim_with(names); }
  // The claim with the variables under other names (those of a Lean file).
  std::string claim_with(const std::vector<std::string>& names) const;
  std::string identity() const;
  ExprId expression(ExprPool& pool) const;
  // Lean 4 source proving the claim, the variables under generated names;
  // absent when no sound text can be given.
  std::optional<std::string> to_lean(const ExprPool& pool) const;
  const char* kind_word() const { return kind == 0 ? "sos" : kind == 1 ? "handelman" : "putinar"; }
};

enum class SosErrorKind : uint8_t { NotPolynomial, NoCertificate, Negative, InvalidInput, VerificationFailed };
errors::CodedError sos_error(SosErrorKind kind, const std::string& detail);

}  // namespace quorvane::real
