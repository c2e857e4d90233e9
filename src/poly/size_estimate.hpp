#pragma once
// Bounds on the size of the polynomial an expression expands to, from the
// shared structure alone (each node looked at once): degree in every
// variable, number of terms and coefficient bits. A conversion asks it before
// building anything, so an expression of a few hundred shared nodes that
// stands for an astronomically large polynomial is refused at once.
#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include <deque>
#include <optional>
#include <vector>

#include "kernel/pool.hpp"
#include "poly/errors.hpp"
#include "poly/size_limits.hpp"

namespace quorvane {

// Upper bounds (up to cancellation) on the expansion of an expression: the
// polynomial, or with inverse powers the numerator and denominator of the
// expression brought over one common denominator.
struct ExpansionBound {
  absl::InlinedVector<double, 4> degrees;  // in each variable, by slot
  double terms = 1;
  double bits = 1;              // of one coefficient
  double largest_product = 0;   // term pairs of the largest product the expansion forms
  // The denominator, when there is one (none: 1). A sum of fractions is
  // brought over the product of its terms' distinct denominators, so
  // m -> m + 1/m doubles both degrees per level while m -> 1/(1 + m) keeps
  // them.
  absl::InlinedVector<double, 4> den_degrees;
  double den_terms = 1;
  double den_bits = 0;
  // The negative power this denominator is, when it is that of one (a sum
  // of terms over one denominator keeps it once).
  std::optional<ExprId> den_source;
  // Total degrees in all the variables together, of numerator and
  // denominator: the monomials of that degree bound the terms too.
  double total = 0;
  double den_total = 0;
};

// Numerator times denominator as one polynomial: what a reader that does not
// cancel multiplies out into one polynomial. (bound_refusal compares
// numerator and denominator with the caps each on its own: the conversions
// form them apart.)
ExpansionBound as_one_polynomial(const ExpansionBound& b);

// Nodes that are not polynomial in `vars` count as constants here (the
// conversion reports them); with `inverse_powers` a negative power is a
// denominator, and sums of fractions are brought over a common one. A
// product's equal factors count as one power, formed by squaring, as the
// conversions form it.
//
// The bounds of every node asked about are kept, so a caller that asks about
// many nodes of one graph (an expansion that checks each node it enters)
// reads each shared node once in all.
class ExpansionEstimator {
 public:
  ExpansionEstimator(const ExprPool& pool, std::vector<ExprId> vars, bool inverse_powers);
  const ExpansionBound& of(ExprId e);

 private:
  ExpansionBound constant(double bits) const;
  ExpansionBound opaque() const;
  ExpansionBound power(const ExpansionBound& b, double e) const;
  ExpansionBound sum(const std::vector<ExprId>& terms);
  ExpansionBound compute(ExprId e);

  const ExprPool& pool_;
  std::vector<ExprId> vars_;
  bool inverse_powers_;
  // One bound a node, kept apart from the index, with a few variables' degrees
  // held inline: a memo of 10^6 nodes then grows and is freed in a few large
  // blocks (a map of bounds with a heap block each took 0.2 s to free, after
  // the budget had stopped the walk).
  absl::flat_hash_map<ExprId, uint32_t> memo_;
  std::deque<ExpansionBound> bounds_;
};

ExpansionBound expansion_bound(const ExprPool& pool, ExprId expr, const std::vector<ExprId>& vars,
                               bool inverse_powers);

// Why an expansion of bound `b` cannot be built: a degree past 2^32 - 1
// (ExponentTooLarge), one coefficient past kMaxPowerBits or all of them past
// `max_total_bits` (ResultTooLarge).
std::optional<ConversionErrorKind> bound_refusal(const ExpansionBound& b, double max_total_bits = kMaxPowerTotalBits);

// Why the expansion of `expr` over `vars` cannot be built, when its bound
// says so (up to cancellation): a degree past 2^32 - 1 (ExponentTooLarge) or a
// size past the caps (ResultTooLarge); `max_total_bits` bounds all
// coefficients together.
std::optional<ConversionErrorKind> expansion_refusal(const ExprPool& pool, ExprId expr,
                                                     const std::vector<ExprId>& vars, bool inverse_powers,
                                                     double max_total_bits = kMaxPowerTotalBits);

// expansion_refusal for the expression and for every node below it, the
// arguments of calls and the bases and exponents of powers included: an
// engine that expands what it meets anywhere (a function's argument in an
// integrand, a summand's factors) asks this first. Each shared node is read
// once.
// `max_total_bits` bounds all coefficients together (kMaxPowerTotalBits, or
// kMaxSearchExpansionBits for an engine whose work grows faster than its input).
std::optional<ConversionErrorKind> graph_expansion_refusal(const ExprPool& pool, ExprId expr,
                                                           const std::vector<ExprId>& vars, bool inverse_powers,
                                                           double max_total_bits = kMaxPowerTotalBits);

// graph_expansion_refusal's refusal thrown as the coded size error.
void require_expandable(const ExprPool& pool, ExprId expr, const std::vector<ExprId>& vars,
                        double max_total_bits = kMaxPowerTotalBits);

// ExponentTooLarge when a power below expr (read through sums, products and
// powers, each shared node once) raises an expression in `vars` to an integer
// exponent past 2^32 - 1, which no conversion holds. expansion_refusal leaves
// such a power to the conversion; a caller whose conversion can only say "not
// a polynomial" asks this first, so that the power is refused as the same
// polynomial written as nested squares is.
std::optional<ConversionErrorKind> oversized_exponent_refusal(const ExprPool& pool, ExprId expr,
                                                              const std::vector<ExprId>& vars);

// The most terms the full expansion of expr or of any node below it can have
// (arguments of calls included, which are expanded in their place), every
// symbol, call and power that is not a positive integer power of a sum an atom
// of its own: the larger of the bounds from counting products and from the
// monomials of the node's total degree in the atoms below it (those counted
// by a 64-bit hash mask, so many atoms may count as fewer). Each shared node
// is read once; saturates at infinity.
double expanded_term_bound(const ExprPool& pool, ExprId expr);

// An upper bound on the degree in `var` of the expansion of expr (up to
// cancellation), for callers that cap a degree before converting; nodes that
// are not polynomial in `var` count as constants.
double expansion_degree_bound(const ExprPool& pool, ExprId expr, ExprId var);

}  // namespace quorvane
