/*
 * Estimates how large an expression becomes when multiplied out, by combining bounds from the
 * leaves up instead of building polynomials. ExpansionEstimator computes one bound per node,
 * recursing through sums, products and integer powers and memoising the result; the refusal
 * functions compare such bounds with the size caps. Numerator and denominator are handled as
 * separate Parts that share the same product and power rules. A second, independent pass at the
 * end counts terms only, treating symbols and calls as atoms. Quantities are doubles, so
 * astronomically large estimates grow towards infinity rather than wrap.
 */
#include "poly/size_estimate.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "budget/budget.hpp"
#include "errors/size_limit_error.hpp"
#include "kernel/children.hpp"
#include "kernel/dag_walk.hpp"
#include "poly/size_limits.hpp"

namespace quorvane {

namespace {

using Bound = ExpansionBound;
using Degrees = absl::InlinedVector<double, 4>;

// The monomials of total degree at most d in n atoms, C(d + n, n).
double monomials(double degree, int atoms) {
  // An infinite degree would make the lgamma difference infinity minus infinity, which is NaN, so
  // it is answered first.
  if (!std::isfinite(degree)) return std::numeric_limits<double>::infinity();
  // Computed through logarithms because the factorials themselves would overflow early. Degree 3
  // in 2 atoms gives C(5, 2) = 10; rounding removes the error of exp.
  return std::round(std::exp(std::lgamma(degree + atoms + 1) - std::lgamma(degree + 1) - std::lgamma(atoms + 1.0)));
}

// The terms a polynomial of these degrees, and of this total degree, can have.
double dense_terms(const Degrees& degrees, double total) {
  double n = 1;
  for (double d : degrees) n *= d + 1;
  // With degrees (2, 2) and total degree 2 the box allows 9 monomials but the total only 6. In one
  // variable the two counts agree, so the second is skipped.
  return degrees.size() > 1 ? std::min(n, monomials(total, int(degrees.size()))) : n;
}

// One polynomial of a bound: its numerator or its denominator.
struct Part {
  Degrees degrees;
  double terms;
  double bits;
  double total;
};

// Zero bits mark the exact constant 1, which adds nothing to a product. A numeric constant has at
// least one bit, so is_one tells the two apart.
Part one(size_t vars) { return Part{Degrees(vars, 0.0), 1, 0, 0}; }
Part numerator(const Bound& b) { return Part{b.degrees, b.terms, b.bits, b.total}; }
Part denominator(const Bound& b, size_t vars) {
  return b.den_degrees.empty() ? one(vars) : Part{b.den_degrees, b.den_terms, b.den_bits, b.den_total};
}
// An opaque node has this same shape, so the reciprocal of one brings no denominator into the
// bound.
bool is_one(const Part& p) {
  return p.terms == 1 && p.bits == 0 && std::ranges::all_of(p.degrees, [](double d) { return d == 0; });
}
void set_numerator(Bound& b, Part p) {
  b.degrees = std::move(p.degrees);
  b.terms = p.terms;
  b.bits = p.bits;
  b.total = p.total;
}
// A denominator equal to one is stored as empty den_degrees, because that emptiness is what the
// rest of the code tests to see whether there is a denominator. Set the denominator through here
// to keep that rule.
void set_denominator(Bound& b, Part p) {
  if (is_one(p)) {
    b.den_degrees.clear();
    b.den_terms = 1;
    b.den_bits = 0;
    b.den_total = 0;
    return;
  }
  b.den_degrees = std::move(p.degrees);
  b.den_terms = p.terms;
  b.den_bits = p.bits;
  b.den_total = p.total;
}

// a·b multiplied out; `largest` keeps the most term pairs of one product.
Part product(const Part& a, const Part& b, double& largest) {
  Part out = a;
  for (size_t i = 0; i < out.degrees.size(); ++i) out.degrees[i] += b.degrees[i];
  out.total = a.total + b.total;
  // The pair count is taken before the dense cap, since it measures the multiplication work and
  // not the size of the result.
  largest = std::max(largest, a.terms * b.terms);
  // At most min(terms) pairs land on one monomial, so their sum adds the log of that count. For (x
  // + 1)(x + 1) with 1-bit coefficients this is 1 + 1 + 1 = 3 bits, and the terms below are min(4,
  // 3) = 3.
  out.bits = a.bits + b.bits + std::log2(std::min(a.terms, b.terms));
  out.terms = std::min(a.terms * b.terms, dense_terms(out.degrees, out.total));
  return out;
}

// p^e, formed by squaring and multiplying as the conversions do: the
// largest product is that of the two halves.
Part power(const Part& b, double e, double& largest) {
  Part out = b;
  for (double& d : out.degrees) d *= e;
  out.total = b.total * e;
  // A monomial with coefficient ±1 keeps it (x^(2^31) has a coefficient of one bit).
  out.bits = b.terms == 1 && b.bits <= 1 ? b.bits : e * (b.bits + std::log2(b.terms));
  // For (x + 1)^10 the plain power gives 1024 terms and the dense bound 11, so 11 is kept.
  out.terms = std::min(std::pow(b.terms, e), dense_terms(out.degrees, out.total));
  // The halves are e/2 rounded down and up. For (x + 1)^5 they are the powers 2 and 3, with 3 and
  // 4 terms, so 12 pairs are recorded.
  if (e >= 2) {
    auto half = b.degrees;
    for (double& d : half) d *= std::floor(e / 2);
    const double lo = std::min(std::pow(b.terms, std::floor(e / 2)), dense_terms(half, b.total * std::floor(e / 2)));
    // Starts again from b's degrees, as the vector still holds those of the lower half.
    for (size_t i = 0; i < half.size(); ++i) half[i] = b.degrees[i] * std::ceil(e / 2);
    const double hi = std::min(std::pow(b.terms, std::ceil(e / 2)), dense_terms(half, b.total * std::ceil(e / 2)));
    largest = std::max(largest, lo * hi);
  }
  return out;
}

}  // namespace

ExpansionBound as_one_polynomial(const ExpansionBound& b) {
  if (b.den_degrees.empty()) return b;
  Bound out = b;
  // The operands are read from b while the pair count goes into out, so multiplying the
  // denominator in is itself counted in largest_product.
  set_numerator(out, product(numerator(b), denominator(b, b.degrees.size()), out.largest_product));
  set_denominator(out, one(b.degrees.size()));
  out.den_source.reset();
  return out;
}

ExpansionEstimator::ExpansionEstimator(const ExprPool& pool, std::vector<ExprId> vars, bool inverse_powers)
    : pool_(pool), vars_(std::move(vars)), inverse_powers_(inverse_powers) {}

// The returned reference stays valid while more nodes are added, because appending to a std::deque
// does not move its elements. The budget is polled on a memo miss only.
const ExpansionBound& ExpansionEstimator::of(ExprId e) {
  if (auto it = memo_.find(e); it != memo_.end()) return bounds_[it->second];
  budget_poll();
  Bound b = compute(e);
  // The index is read after compute has returned: the recursion appends the bounds of the children
  // first, so an index taken earlier would point at one of them.
  memo_.emplace(e, uint32_t(bounds_.size()));
  return bounds_.emplace_back(std::move(b));
}

Bound ExpansionEstimator::constant(double bits) const {
  return Bound{Degrees(vars_.size(), 0.0), 1, std::max(1.0, bits), 0, {}, 1, 0, std::nullopt};
}

// A node the conversions do not expand (a call, a symbol that is no variable,
// a symbolic power): no coefficient of its own.
Bound ExpansionEstimator::opaque() const { return Bound{Degrees(vars_.size(), 0.0), 1, 0, 0, {}, 1, 0, std::nullopt}; }

// b^e for a whole bound: numerator and denominator each raised.
Bound ExpansionEstimator::power(const Bound& b, double e) const {
  Bound out = b;
  // The raised denominator is no longer the power that den_source names, so keeping the name would
  // let sum merge two different denominators.
  out.den_source.reset();
  // The qualified name reaches the free function on Parts, which this member would otherwise hide.
  set_numerator(out, quorvane::power(numerator(b), e, out.largest_product));
  if (!b.den_degrees.empty()) set_denominator(out, quorvane::power(denominator(b, vars_.size()), e, out.largest_product));
  return out;
}

// A sum over the product of its terms' distinct denominators (one negative
// power met in several terms is counted once): each numerator is multiplied
// by the denominators of the other terms.
Bound ExpansionEstimator::sum(const std::vector<ExprId>& terms) {
  const size_t n = vars_.size();
  Bound out = constant(1);
  // constant(1) starts with one term, which a sum must not count.
  out.terms = 0;
  double count = 0;
  // The terms as they stand: the whole sum when none has a denominator.
  bool fractions = false;
  for (ExprId c : terms) {
    const Bound& b = of(c);
    out.largest_product = std::max(out.largest_product, b.largest_product);
    for (size_t i = 0; i < n; ++i) out.degrees[i] = std::max(out.degrees[i], b.degrees[i]);
    out.total = std::max(out.total, b.total);
    out.terms += b.terms;
    out.bits = std::max(out.bits, b.bits);
    fractions = fractions || !b.den_degrees.empty();
    ++count;
  }
  if (fractions) {
    Part common = one(n);
    double common_terms = 1;  // the product of the terms counts, undivided by the dense bound
    absl::flat_hash_set<ExprId> sources;
    std::optional<ExprId> source;
    bool single_source = true;
    for (ExprId c : terms) {
      const Bound& b = of(c);
      if (b.den_degrees.empty()) continue;
      if (b.den_source) {
        // A denominator already multiplied in is skipped. In a·(1 + x)^-1 + b·(1 + x)^-1 both
        // terms carry the same source, so 1 + x enters once. One without a source cannot be
        // recognised and is multiplied in each time.
        if (!sources.insert(*b.den_source).second) continue;
        if (source && *source != *b.den_source) single_source = false;
        source = b.den_source;
      } else {
        single_source = false;
      }
      common = product(common, denominator(b, n), out.largest_product);
      common_terms *= b.den_terms;
    }
    // The first pass counted the numerators without their cofactors, so the count restarts. The
    // maxima for degrees and bits may stay, since a cofactor does not lower them.
    out.terms = 0;
    for (ExprId c : terms) {
      // The numerator times the other terms' denominators: the common one
      // less this term's own.
      const Bound& b = of(c);
      const Part own = denominator(b, n);
      Part cofactor = common;
      // Degrees add under multiplication, so subtracting leaves those of the other denominators.
      // For x + x^-1 the common denominator has degree 1: the term x gets cofactor x and reaches
      // degree 2, the other gets degree 0, which matches (x^2 + 1)/x.
      for (size_t i = 0; i < n; ++i) cofactor.degrees[i] = std::max(0.0, cofactor.degrees[i] - own.degrees[i]);
      cofactor.total = std::max(0.0, cofactor.total - own.total);
      cofactor.bits = std::max(0.0, cofactor.bits - own.bits);
      // Dividing the capped count could come out too low: (1 + x)(2 + x) is capped at 3 terms, and
      // 3/2 is less than the 2 terms of the remaining factor, while 4/2 is right. An infinite
      // count is passed on, as infinity over infinity would be NaN.
      cofactor.terms = std::isfinite(common_terms) ? std::max(1.0, common_terms / own.terms) : common_terms;
      cofactor.terms = std::min(cofactor.terms, dense_terms(cofactor.degrees, cofactor.total));
      const Part num = product(numerator(b), cofactor, out.largest_product);
      for (size_t i = 0; i < n; ++i) out.degrees[i] = std::max(out.degrees[i], num.degrees[i]);
      out.total = std::max(out.total, num.total);
      out.terms += num.terms;
      out.bits = std::max(out.bits, num.bits);
    }
    set_denominator(out, std::move(common));
    // Keeping the source lets an enclosing sum recognise this denominator in turn.
    if (single_source) out.den_source = source;
  }
  out.terms = std::min(out.terms, dense_terms(out.degrees, out.total));
  // Up to count numerators can meet at one monomial, so 8 terms add 3 bits.
  out.bits += std::log2(std::max(1.0, count));
  return out;
}

Bound ExpansionEstimator::compute(ExprId e) {
  // The variables are matched before the node's kind is read, so a call or power listed in vars_
  // counts as a variable and is not looked into.
  if (auto it = std::find(vars_.begin(), vars_.end(), e); it != vars_.end()) {
    Bound b = constant(1);
    b.degrees[size_t(it - vars_.begin())] = 1;
    b.total = 1;
    return b;
  }
  const ExprData& n = pool_.node(e);
  switch (kind_of(n)) {
    case NodeKind::Integer: return constant(double(mpz_sizeinbase(std::get<node::Integer>(n).value.inner.get_mpz_t(), 2)));
    case NodeKind::Rational: {
      const mpq_class& q = std::get<node::Rational>(n).value.inner;
      // Both halves are charged to the one coefficient: 3/4 counts 2 + 3 = 5 bits.
      return constant(double(mpz_sizeinbase(q.get_num_mpz_t(), 2) + mpz_sizeinbase(q.get_den_mpz_t(), 2)));
    }
    case NodeKind::Float: return constant(double(mpfr_get_prec(std::get<node::Float>(n).value.inner.get())));
    case NodeKind::Add: return sum(std::get<node::Add>(n).children);
    case NodeKind::Mul: {
      Bound out = constant(1);
      // The empty product must add no bits to its first factor.
      out.bits = 0;
      std::optional<Part> den;
      int fractions = 0;
      const auto& children = std::get<node::Mul>(n).children;
      for (size_t i = 0; i < children.size();) {
        // A run of equal factors is a power (a sorted product keeps equal factors together).
        size_t j = i + 1;
        while (j < children.size() && children[j] == children[i]) ++j;
        // A single factor uses the memoised bound directly and leaves this one empty; a longer run
        // is bounded by power, which records the product of its halves.
        const Bound run = j - i == 1 ? Bound{} : power(of(children[i]), double(j - i));
        const Bound& b = j - i == 1 ? of(children[i]) : run;
        i = j;
        for (size_t v = 0; v < out.degrees.size(); ++v) out.degrees[v] += b.degrees[v];
        out.total += b.total;
        // The pair count and the bits need the term count from before this factor, and the new
        // term count needs the degrees already raised, so the order of these updates matters.
        out.largest_product = std::max({out.largest_product, b.largest_product, out.terms * b.terms});
        out.bits += b.bits + std::log2(std::min(out.terms, b.terms));
        out.terms = std::min(out.terms * b.terms, dense_terms(out.degrees, out.total));
        if (b.den_degrees.empty()) continue;
        den = den ? product(*den, denominator(b, vars_.size()), out.largest_product) : denominator(b, vars_.size());
        // Only a product with exactly one fractional factor still has that factor's denominator; a
        // second one clears the source.
        out.den_source = ++fractions == 1 ? b.den_source : std::nullopt;
      }
      if (den) set_denominator(out, std::move(*den));
      return out;
    }
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      const auto* k = std::get_if<node::Integer>(&pool_.node(p.exp));
      // Exponents past 32 bits are the conversion's to refuse, with their own error.
      if (!k || !k->value.fits_i64()) return opaque();
      const double k_exp = double(k->value.to_i64());
      if (std::abs(k_exp) > double(std::numeric_limits<uint32_t>::max())) return opaque();
      if (k_exp < 0 && !inverse_powers_) {
        // A negative power of a number is a number all the same (2^-4096 is a
        // rational); any other is the conversion's to refuse, unread.
        const NodeKind base = pool_.kind(p.base);
        if (base != NodeKind::Integer && base != NodeKind::Rational) return opaque();
        // For 2^-4096 the base has 2 bits, so the bound is 8192 bits, all held in the numerator.
        return power(of(p.base), -k_exp);
      }
      // The positive power is bounded first; a negative exponent then only swaps the two parts.
      Bound out = power(of(p.base), std::abs(k_exp));
      if (k_exp < 0) {
        // The reciprocal: numerator and denominator change places.
        const Part num = numerator(out), den = denominator(out, vars_.size());
        set_numerator(out, den);
        set_denominator(out, num);
        // The node itself names the denominator, so each later use of this shared power is
        // recognised by sum.
        if (!out.den_degrees.empty()) out.den_source = e;
      }
      return out;
    }
    default: return opaque();
  }
}

ExpansionBound expansion_bound(const ExprPool& pool, ExprId expr, const std::vector<ExprId>& vars,
                               bool inverse_powers) {
  ExpansionEstimator est(pool, vars, inverse_powers);
  return est.of(expr);
}

std::optional<ConversionErrorKind> bound_refusal(const ExpansionBound& b, double max_total_bits) {
  const size_t n = b.degrees.size();
  // A missing denominator is read as one, with zero degrees and zero bits, and passes both tests.
  for (const Part& part : {numerator(b), denominator(b, n)}) {
    for (double d : part.degrees)
      if (d > double(std::numeric_limits<uint32_t>::max()))
        return ConversionErrorKind{ConversionErrorKind::ExponentTooLarge, {}};
    if (part.bits > double(kMaxPowerBits) || part.terms * part.bits > max_total_bits)
      return ConversionErrorKind{ConversionErrorKind::ResultTooLarge, {}};
  }
  return std::nullopt;
}

std::optional<ConversionErrorKind> expansion_refusal(const ExprPool& pool, ExprId expr,
                                                     const std::vector<ExprId>& vars, bool inverse_powers,
                                                     double max_total_bits) {
  return bound_refusal(expansion_bound(pool, expr, vars, inverse_powers), max_total_bits);
}

std::optional<ConversionErrorKind> graph_expansion_refusal(const ExprPool& pool, ExprId expr,
                                                           const std::vector<ExprId>& vars, bool inverse_powers,
                                                           double max_total_bits) {
  // One estimator serves the whole walk, so a bound computed for a parent is reused when its
  // children are visited. Below an opaque node the bounds are first computed here, which is how a
  // call's argument gets checked.
  ExpansionEstimator est(pool, vars, inverse_powers);
  std::optional<ConversionErrorKind> why;
  walk_dag(expr, pool, [&](ExprId e, const ExprData& node, auto&& enter) {
    why = bound_refusal(est.of(e), max_total_bits);
    if (why) return true;
    for_each_child(node, Children::Operands, enter);
    return false;
  });
  return why;
}

void require_expandable(const ExprPool& pool, ExprId expr, const std::vector<ExprId>& vars, double max_total_bits) {
  if (auto why = graph_expansion_refusal(pool, expr, vars, true, max_total_bits))
    throw errors::SizeLimitError(why->message());
}

std::optional<ConversionErrorKind> oversized_exponent_refusal(const ExprPool& pool, ExprId expr,
                                                              const std::vector<ExprId>& vars) {
  ExpansionEstimator est(pool, vars, true);
  const bool found = walk_dag(expr, pool, [&](ExprId, const ExprData& node, auto&& enter) {
    if (const auto* p = std::get_if<node::Pow>(&node)) {
      const auto* k = std::get_if<node::Integer>(&pool.node(p->exp));
      // The size ignores the sign, so large negative exponents count too. 2^32 - 1 has 32 bits and
      // passes, 2^32 has 33. A numeric base has degree 0 in each variable and is not refused here.
      if (k && mpz_sizeinbase(k->value.inner.get_mpz_t(), 2) > 32 &&
          std::ranges::any_of(est.of(p->base).degrees, [](double d) { return d > 0; }))
        return true;
      // Only the base is followed; the exponent is not part of what gets expanded.
      enter(p->base);
      return false;
    }
    if (kind_of(node) == NodeKind::Add || kind_of(node) == NodeKind::Mul) for_each_child(node, Children::Operands, enter);
    return false;
  });
  if (!found) return std::nullopt;
  return ConversionErrorKind{ConversionErrorKind::ExponentTooLarge, {}};
}

namespace {

// Summary of one node's expansion. A sum adds terms and takes the larger degree, a product
// multiplies terms and adds degrees, and both unite the atom masks.
struct TermSize {
  double terms;
  double degree;
  uint64_t atoms;  // one bit per atom below, by its hash
};


// Expects the sizes of the operands it combines to be in `below` already; expanded_term_bound
// ensures this by finishing children before their parent.
TermSize term_size(ExprId e, const ExprData& n, const absl::flat_hash_map<ExprId, TermSize>& below,
                   const ExprPool& pool) {
  const auto atom = [&] { return TermSize{1, 1, uint64_t(1) << (absl::Hash<ExprId>{}(e) & 63)}; };
  TermSize out{1, 0, 0};
  switch (kind_of(n)) {
    case NodeKind::Integer:
    case NodeKind::Rational:
    case NodeKind::Float: return out;
    case NodeKind::Add:
    case NodeKind::Mul: {
      const bool sum = kind_of(n) == NodeKind::Add;
      out.terms = sum ? 0 : 1;
      for (ExprId c : sum ? std::get<node::Add>(n).children : std::get<node::Mul>(n).children) {
        const TermSize& k = below.at(c);
        out.terms = sum ? out.terms + k.terms : out.terms * k.terms;
        out.degree = sum ? std::max(out.degree, k.degree) : out.degree + k.degree;
        out.atoms |= k.atoms;
      }
      break;
    }
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      const auto* k = std::get_if<node::Integer>(&pool.node(p.exp));
      // A symbolic, zero or negative exponent makes the whole power an atom, whatever its base
      // holds.
      if (!k || mpz_sgn(k->value.inner.get_mpz_t()) <= 0) return atom();
      const double e = k->value.fits_i64() ? double(k->value.to_i64()) : std::numeric_limits<double>::infinity();
      const TermSize& b = below.at(p.base);
      // (t1 + … + tk)^e has at most C(e + k − 1, e) terms.
      out.terms = std::min(std::pow(b.terms, e), monomials(e, int(std::min(b.terms, 1e9)) - 1));
      out.degree = b.degree * e;
      out.atoms = b.atoms;
      break;
    }
    default: return atom();
  }
  // Like terms merge, which multiplying counts cannot see: ten factors a + b give 1024 products
  // but, with two distinct mask bits, at most C(12, 2) = 66 monomials.
  out.terms = std::min(out.terms, monomials(out.degree, std::popcount(out.atoms)));
  return out;
}

}  // namespace

// Walks the graph with its own stack, so a deep expression does not use up the call stack. The
// result is the maximum over the nodes, since a call counts as one term while its argument may
// expand to many.
double expanded_term_bound(const ExprPool& pool, ExprId expr) {
  absl::flat_hash_map<ExprId, TermSize> size;
  std::vector<std::pair<ExprId, bool>> stack{{expr, false}};
  double most = 1;
  while (!stack.empty()) {
    const auto [e, ready] = stack.back();
    stack.pop_back();
    // A node shared by several parents can be pushed more than once before it is finished; later
    // copies are dropped here.
    if (size.contains(e)) continue;
    const ExprData& n = pool.node(e);
    if (!ready) {
      // Pushed back beneath its children, the node comes up again once they have their sizes.
      stack.emplace_back(e, true);
      for_each_child(n, Children::Operands, [&](ExprId c) {
        if (!size.contains(c)) stack.emplace_back(c, false);
      });
      continue;
    }
    budget_poll();
    const TermSize s = term_size(e, n, size, pool);
    most = std::max(most, s.terms);
    size.emplace(e, s);
  }
  return most;
}

double expansion_degree_bound(const ExprPool& pool, ExprId expr, ExprId var) {
  // Without inverse powers, a negative power of anything but a number counts as degree 0. `var` is
  // the only slot, hence index 0.
  ExpansionEstimator est(pool, {var}, false);
  return est.of(expr).degrees[0];
}

}  // namespace quorvane
