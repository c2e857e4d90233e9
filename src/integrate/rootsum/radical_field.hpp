#pragma once
// Exact arithmetic on numbers built from rationals by square roots, nested
// ones included (√(1/10 − √5/50)): a tower whose generators are the square
// roots met so far, each a root of an element of the generators before it.
// Written-out sums over roots are full of such constants, products and
// quotients of sums of them; reduced in the tower they come out as a short
// sum of rational multiples of products of distinct generators.
#include <absl/container/flat_hash_map.h>

#include <map>
#include <optional>
#include <vector>

#include "kernel/pool.hpp"

namespace quorvane {

class RadicalTower {
 public:
  // A product of distinct generators (indices, increasing) and its rational
  // coefficient, for every product with a nonzero one.
  using Monomial = std::vector<int>;
  using Element = std::map<Monomial, mpq_class>;

  explicit RadicalTower(ExprPool& pool) : pool_(pool) {}

  // e as an element when it is built from numbers by sums, products, integer
  // powers and square roots (of positive rationals or of elements); none for
  // anything else, or past the size caps.
  std::optional<Element> element(ExprId e);

  // The element written as a sum of rational multiples of products of
  // square roots.
  ExprId expression(const Element& v);

  std::optional<Element> mul(const Element& a, const Element& b);
  static Element add(const Element& a, const Element& b);

 private:
  std::optional<Element> inverse(const Element& a);
  std::optional<Element> power(const Element& a, int64_t n);
  std::optional<Element> sqrt(const Element& a);
  std::optional<Element> compute(ExprId e);
  std::optional<Element> reduce_pairs(const Monomial& m, const mpq_class& c);
  void relate_to_earlier(int g);
  bool positive(const Element& v) const;
  int generator(const Element& radicand);
  bool generators_full() const { return radicands_.size() >= kMaxTowerGenerators; }
  static constexpr size_t kMaxTowerGenerators = 8;

  ExprPool& pool_;
  std::vector<Element> radicands_;  // generator i is √radicands_[i]
  std::vector<ExprId> generator_exprs_;
  std::map<Element, int> generator_of_;
  // √a·√b = √(a·b) for positive a, b whose product is a rational: then the
  // pair of generators is that rational's root (√(1/32 + √2/64)·√(1/32 − √2/64) = √2/64).
  std::map<std::pair<int, int>, Element> pair_products_;
  absl::flat_hash_map<ExprId, std::optional<Element>> memo_;
};

}  // namespace quorvane
