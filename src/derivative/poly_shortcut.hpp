#pragma once
// The polynomial shortcut of differentiation: an expression that is a
// polynomial in the variable with integer coefficients is differentiated as a
// coefficient list and comes back in expanded form.
#include <absl/container/flat_hash_map.h>

#include <optional>

#include "kernel/id_pages.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

// One per differentiation walk. Before converting, it sizes the expression
// up over the DAG (memoised), so the conversion, which walks the expression as
// a tree and expands products densely, only runs where that stays cheap: a
// shared DAG of sixty nodes can stand for a tree of 2^30 leaves or a degree
// of 2^30. Expressions it declines take the rule-by-rule path, which gives
// the same derivative unexpanded.
class PolyShortcut {
 public:
  explicit PolyShortcut(ExprId var) : var_(var) {}

  // The expanded derivative when e is an integer polynomial in var, else none.
  std::optional<ExprId> derivative(ExprId e, ExprPool& pool);

 private:
  // Upper bounds (as doubles, so they saturate instead of wrapping) on the
  // degree, the number of terms, log2 of the sum of the absolute values of
  // the coefficients (which bounds the bits of each), and the work of the
  // conversion (term products weighted by their coefficient sizes).
  struct Shape {
    bool polynomial = false;
    double degree = 0;
    double terms = 0;
    double norm = 0;
    double cost = 0;
    double bits() const { return norm + 1; }
  };
  Shape shape(ExprId e, const ExprPool& pool);
  // Keeps a shape found for e and returns it.
  Shape remember(ExprId e, const Shape& s);
  // The derivative of a small polynomial from word-sized coefficients; none
  // when the shape is not small or a coefficient leaves the word.
  std::optional<ExprId> small_derivative(ExprId e, const Shape& s, ExprPool& pool);

  ExprId var_;
  // The walk asks at nearly every node, and nearly every node of an
  // expression with other symbols or calls is no polynomial: that verdict is
  // one byte per shared id (kernel/id_pages.hpp); the shapes of polynomials,
  // and of private ids, are kept in the map.
  IdPages<uint8_t> not_polynomial_;
  absl::flat_hash_map<ExprId, Shape> shapes_;
};

}  // namespace quorvane
