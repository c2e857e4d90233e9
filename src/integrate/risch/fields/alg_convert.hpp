#pragma once
// Expressions in x and radicals of polynomials in x as elements of an
// algebraic function field. Absent means "not of that shape" (another
// radicand, a root order the field does not admit, a negative power of a
// non-invertible element, a rational subtree with a zero denominator).
#include <cstdint>
#include <functional>
#include <optional>

#include "integrate/risch/fields/alg_field.hpp"
#include "integrate/risch/fields/sqrt_ext.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

// The field of y = P^(1/n), built by AlgField::radical(n, P).
std::optional<AlgElem> alg_element_from_expr(ExprId e, int64_t n, const QPoly& p, const AlgField& field, ExprId x,
                                             const ExprPool& pool);

// The element a + b·y of Q(x)(y), y² = p, that e is, with √p and p^(k/2)
// as powers of y; fractions are left unreduced.
std::optional<SqrtExtElem> sqrt_elem_from_expr(ExprId e, const QPoly& p, ExprId x, const ExprPool& pool);

// A field holding √p and √q as the elements alpha and beta.
std::optional<AlgElem> compositum_element_from_expr(ExprId e, const QPoly& p, const QPoly& q, const AlgElem& alpha,
                                                    const AlgElem& beta, const AlgField& field, ExprId x,
                                                    const ExprPool& pool);

// A field holding square roots of expressions: root(base) is the element
// standing for √base (none when base is no radicand of the field); base^(k/2)
// is its k-th power.
using SquareRootImage = std::function<std::optional<AlgElem>(ExprId base)>;
std::optional<AlgElem> square_root_element_from_expr(ExprId e, const SquareRootImage& root, const AlgField& field,
                                                     ExprId x, const ExprPool& pool);

}  // namespace quorvane
