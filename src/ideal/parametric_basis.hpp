#pragma once
// Gröbner bases over Q(parameters): Buchberger's algorithm with the
// parameters in the coefficient field, and the conditions (polynomials in the
// parameters) whose non-vanishing the computation assumed.
#include <string>
#include <variant>
#include <vector>

#include "errors/coded_error.hpp"
#include "ideal/parametric_poly.hpp"

namespace quorvane::ideal {

struct ParamGroebnerError {
  enum class Kind : uint8_t { NoGenerators, ShapeMismatch, WrongValueCount, DegeneratePoint };
  Kind kind;
  size_t expected_vars = 0, expected_params = 0, got_vars = 0, got_params = 0;  // ShapeMismatch
  size_t expected = 0, got = 0;                                                 // WrongValueCount
  std::vector<ParamPoly> vanishing;                                             // DegeneratePoint

  std::string to_string() const;
  errors::CodedError coded() const;
};

using ParamGbFailure = std::variant<ParamGroebnerError, GbFailure>;

struct ParametricGroebnerBasis {
  std::vector<ParametricGbPoly> polys;
  std::vector<ParamPoly> conditions;  // irreducible, primitive, distinct, ascending
  size_t n_vars = 0;
  size_t n_params = 0;
  MonomialOrder order = MonomialOrder::Lex;

  static std::expected<ParametricGroebnerBasis, ParamGbFailure> compute(std::vector<ParametricGbPoly> generators,
                                                                        MonomialOrder order);
  std::expected<ParametricGbPoly, GbFailure> reduce(const ParametricGbPoly& p) const;
  std::expected<bool, GbFailure> contains(const ParametricGbPoly& p) const;
  // Under lex with the listed slots first (recomputed when this basis is not
  // already such a basis); the conditions of both computations travel along.
  std::expected<ParametricGroebnerBasis, ParamGbFailure> eliminate(const std::vector<size_t>& slots) const;
  std::expected<std::vector<GbPoly>, ParamGroebnerError> specialize(const std::vector<mpq_class>& values) const;
  bool is_regular_at(const std::vector<mpq_class>& values) const;
  std::vector<ParamPoly> vanishing_conditions(const std::vector<mpq_class>& values) const;
};

std::vector<ParamPoly> collect_conditions(const std::vector<ParamPoly>& sources);

}  // namespace quorvane::ideal
