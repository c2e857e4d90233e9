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
  // Each polynomial must outlive the set and keep its terms while in it (its
  // length is recorded here); zero ones are skipped.
  void add(const Poly* g) {
    if (g->is_zero()) return;
    entries_.push_back({ring_->divmask(g->lm()), g->lm()[0], g->size(), g});
  }
  size_t size() const { return entries_.size(); }
  const Poly& operator[](size_t i) const { return *entries_[i].poly; }

  // Index of the first reducer, searching from `start` round the list, whose
  // leading monomial divides m; size() when none does.
  size_t find(const uint32_t* m, size_t start) const {
    const size_t t = entries_.size();
    if (t == 0) return t;
    const uint64_t mask = ring_->divmask(m);
    for (size_t i = 0; i < t; ++i) {
      const size_t k = (start + i) % t;
      const Entry& e = entries_[k];
      if (e.degree > m[0] || (e.mask & ~mask) != 0) continue;
      if (ring_->divides(e.poly->lm(), m)) return k;
    }
    return t;
  }
  // Among the reducers whose leading monomial divides m, the one with the
  // fewest terms (the earliest on a tie); size() when none does.
  size_t find_shortest(const uint32_t* m) const {
    const size_t t = entries_.size();
    const uint64_t mask = ring_->divmask(m);
    size_t best = t, best_size = SIZE_MAX;
    for (size_t k = 0; k < t; ++k) {
      const Entry& e = entries_[k];
      if (e.degree > m[0] || (e.mask & ~mask) != 0 || e.size >= best_size) continue;
      if (ring_->divides(e.poly->lm(), m)) {
        best = k;
        best_size = e.size;
      }
    }
    return best;
  }

 private:
  // Kept side by side so that the scan of a search reads one array.
  struct Entry {
    uint64_t mask;
    uint32_t degree;
    size_t size;
    const Poly* poly;
  };
  const Ring* ring_;
  std::vector<Entry> entries_;
};

// The reducer of a monomial chosen by the caller (F5 asks for a smaller
// signature), or none to keep the term.
template <class Poly>
using ReducerPick = std::function<const Poly*(const uint32_t* m)>;

}  // namespace quorvane::ideal
