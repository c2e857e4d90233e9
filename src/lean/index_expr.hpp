#pragma once
// Terms in summation indices for the Finset certificates. An index is a
// natural number in Lean: inside a real term it is cast, "(k : ℝ)", and in an
// exponent it stays natural, "(2 : ℝ) ^ (k + 1)". Only numbers, the indices,
// sums, products and powers print; anything else has no text.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "lean/lean_scope.hpp"

namespace quorvane::lean {

// Index symbols with the names they print under.
using IndexNames = std::vector<std::pair<ExprId, std::string>>;

std::optional<std::string> lean_index_expr(const ExprPool& pool, ExprId id, const IndexNames& indices);

// Built from Integer and Rational numbers and the symbols `allowed` by sums,
// products and powers only.
bool is_rational_expr_in(const ExprPool& pool, ExprId id, const std::vector<ExprId>& allowed);
// k inside the base of a power with a negative integer exponent.
bool occurs_in_denominator(const ExprPool& pool, ExprId id, ExprId k);
// k inside an exponent.
bool occurs_in_exponent(const ExprPool& pool, ExprId id, ExprId k);
// Every power whose exponent involves k has an integer base of absolute value at least 2.
bool exponent_bases_are_integers(const ExprPool& pool, ExprId id, ExprId k);

// A bound of a sum or product range as Lean can state it: a symbol (its
// generated name and node) or a non-negative word-size integer.
struct BoundName {
  std::string name;
  ExprId symbol;
};
using ProductBound = std::variant<BoundName, int64_t>;
std::optional<ProductBound> product_bound(LeanScope& scope, ExprId id);
// The bound plus one: "(n + 1)" or the decimal value.
std::string bound_plus_one(const ProductBound& b);
std::string bound_text(const ProductBound& b);

}  // namespace quorvane::lean
