#pragma once
// The reducers of one normal form, for any polynomial type with packed
// monomials (lm(), size()): leading-monomial masks and degrees kept beside the
// pointers so that most non-divisors are rejected without a slot-by-slot test.
#include <cstdint>
#include <functional>
#include <vector>

#include "ideal/ring.hpp"

namespace quorvane::ideal {

template <class Poly>
class BasicReducerSet {
 public:
  explicit BasicReducerSet(const Ring& r) : ring_(&r) {}
  // Each polynomial must outlive the set; zero ones are skipped.
  void add(const Poly* g) {
    if (g->is_zero()) return;
    polys_.push_back(g);
    masks_.push_back(ring_->divmask(g->lm()));
    degrees_.push_back(g->lm()[0]);
  }
  size_t size() const { return polys_.size(); }
  const Poly& operator[](size_t i) const { return *polys_[i]; }

  // Index of the first reducer, searching from `start` round the list, whose
  // leading monomial divides m; size() when none does.
  size_t find(const uint32_t* m, size_t start) const {
    const size_t t = polys_.size();
    if (t == 0) return t;
    const uint64_t mask = ring_->divmask(m);
    for (size_t i = 0; i < t; ++i) {
      const size_t k = (start + i) % t;
      if (degrees_[k] > m[0] || (masks_[k] & ~mask) != 0) continue;
      if (ring_->divides(polys_[k]->lm(), m)) return k;
    }
    return t;
  }
  // Among the reducers whose leading monomial divides m, the one with the
  // fewest terms (the earliest on a tie); size() when none does.
  size_t find_shortest(const uint32_t* m) const {
    const size_t t = polys_.size();
    const uint64_t mask = ring_->divmask(m);
    size_t best = t;
    for (size_t k = 0; k < t; ++k) {
      if (degrees_[k] > m[0] || (masks_[k] & ~mask) != 0) continue;
      if (best != t && polys_[k]->size() >= polys_[best]->size()) continue;
      if (ring_->divides(polys_[k]->lm(), m)) best = k;
    }
    return best;
  }

 private:
  const Ring* ring_;
  std::vector<const Poly*> polys_;
  std::vector<uint64_t> masks_;
  std::vector<uint32_t> degrees_;
};

// The reducer of a monomial chosen by the caller (F5 asks for a smaller
// signature), or none to keep the term.
template <class Poly>
using ReducerPick = std::function<const Poly*(const uint32_t* m)>;

}  // namespace quorvane::ideal
