#pragma once
// The Python objects of the Gröbner and ideal classes: each holds its core
// value, the ids naming its exponent slots and (through the value object) a
// strong reference to the pool those ids belong to. Shared helpers: variable
// contexts, monomial-order names, exact numbers and the coded errors of the area.
#include <gmpxx.h>

#include <optional>
#include <string_view>
#include <vector>

#include "bindings/args.hpp"
#include "bindings/poly_objects.hpp"
#include "ideal/convert.hpp"
#include "ideal/gbpoly.hpp"
#include "ideal/parametric_basis.hpp"
#include "ideal/primary.hpp"

namespace quorvane::py {

struct GbPolyValue {
  ideal::GbPoly poly;
  std::vector<ExprId> vars;
};
struct GroebnerBasisValue {
  ideal::GroebnerBasis basis;
  std::vector<ExprId> vars;
};
struct PrimaryComponentValue {
  ideal::PrimaryComponent component;
  std::vector<ExprId> vars;
};
struct ParametricGbPolyValue {
  ideal::ParametricGbPoly poly;
  std::vector<ExprId> vars, params;
};
struct ParametricBasisValue {
  ideal::ParametricGroebnerBasis basis;
  std::vector<ExprId> vars, params;
};

PyObject* gbpoly_type();
PyObject* groebner_basis_type();
PyObject* primary_component_type();
PyObject* parametric_gbpoly_type();
PyObject* parametric_basis_type();

Ref wrap_gbpoly(ideal::GbPoly p, PyObject* pool_object, std::vector<ExprId> vars);
Ref wrap_basis(ideal::GroebnerBasis b, PyObject* pool_object, std::vector<ExprId> vars);
Ref wrap_param_gbpoly(ideal::ParametricGbPoly p, PyObject* pool_object, std::vector<ExprId> vars,
                      std::vector<ExprId> params);
Ref wrap_param_basis(ideal::ParametricGroebnerBasis b, PyObject* pool_object, std::vector<ExprId> vars,
                     std::vector<ExprId> params);

// The order of a name: lex when absent (None); an unknown name is a ValueError.
ideal::MonomialOrder order_arg(PyObject* name);

// The ids naming the slots: non-empty explicit `vars` win, then the stored
// context, else ValueError "{class_name} carries no variable context; ...".
struct SlotNames {
  PyObject* pool_object;
  std::vector<ExprId> ids;
};
SlotNames resolve_slot_vars(PyObject* stored_pool, const std::vector<ExprId>& stored, PyObject* vars,
                            std::string_view class_name);

// Converts each expression over `vars` in the pool; a refusal is ValueError
// with the conversion's display text, a product past the budget its error.
std::vector<ideal::GbPoly> convert_all(PyObject* pool_object, const std::vector<ExprId>& exprs,
                                       const std::vector<ExprId>& vars);
ideal::GbPoly convert_one(PyObject* pool_object, ExprId expr, const std::vector<ExprId>& vars);

// Raises the coded error of a failed computation (budget, or IdealError with
// the refusal-note rule).
[[noreturn]] void raise_gb_failure(const ideal::GbFailure& f);
template <class T>
T value_or_raise(std::expected<T, ideal::GbFailure> r) {
  if (!r) raise_gb_failure(r.error());
  return std::move(*r);
}

// An int or an object with integer numerator and denominator attributes.
mpq_class rational_from_py(PyObject* o);
// A sequence (not str) of such values.
std::vector<mpq_class> rational_list_arg(PyObject* o, std::string_view name);

// A tuple of Python ints.
Ref exponents_tuple(const ideal::Exponents& e);

// The position an index names (negative counts from the end once): TypeError
// for a non-int, IndexError with the given text outside the sequence.
size_t index_in(PyObject* key, size_t length, std::string_view out_of_range);

// Parametric values written as expressions: integer polynomials in the
// parameters, their quotients (denominators as factors den**-1) and parametric
// polynomials. Absent when a slot has no id.
std::optional<ExprId> int_poly_to_expr(const ideal::ParamPoly& p, const std::vector<ExprId>& params, ExprPool& pool);
std::optional<ExprId> param_gbpoly_to_expr(const ideal::ParametricGbPoly& p, const std::vector<ExprId>& vars,
                                           const std::vector<ExprId>& params, ExprPool& pool);
// A parameter point with exactly `expected` values, else ParamGroebnerError E-PARAMGB-003.
std::vector<mpq_class> param_values_arg(PyObject* values, size_t expected);
[[noreturn]] void raise_param_failure(const ideal::ParamGbFailure& f);

// The length of a list argument (any sequence but str).
size_t sequence_length(PyObject* o, std::string_view name);

// ParametricGroebnerBasis.compute, shared with GroebnerBasis.compute(params=...).
Ref build_parametric_basis(PyObject* polys, PyObject* vars, PyObject* params, PyObject* order);

}  // namespace quorvane::py
