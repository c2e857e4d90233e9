#pragma once
// A polynomial under reduction kept as buckets of geometrically growing
// length, so that adding a multiple of a reducer costs in proportion to the
// reducer, not to the whole polynomial. Each bucket carries a lazy integer
// factor, so scaling the whole polynomial (fraction-free reduction) is cheap.
#include <cstdint>
#include <expected>
#include <utility>
#include <vector>

#include "ideal/zpoly.hpp"

namespace quorvane::ideal {

class GeoBucket {
 public:
  explicit GeoBucket(const Ring& r) : ring_(r) {}
  void add(ZPoly p);
  // Adds c·q·g[from..] (q a monomial); the exponent-overflow refusal on overflow.
  std::expected<void, GbFailure> add_shifted(const ZPoly& g, size_t from, const uint32_t* q, const fmpz* c);
  void scale(const fmpz* a);
  // Removes the leading term into (m, c); false when the polynomial is zero.
  bool pop_leading(std::vector<uint32_t>& m, Fmpz& c);
  // The coefficient work done since the last call (coefficient_work units).
  uint64_t take_work() { return std::exchange(work_, 0); }

 private:
  // Inside the buckets a polynomial's monomial array may run past its terms:
  // merges grow it and never shrink it, so reused storage is not cleared again.
  struct Bucket {
    ZPoly poly;
    size_t head = 0;
    Fmpz factor;  // the bucket stands for factor · poly[head..]
    size_t live() const { return poly.size() - head; }
  };
  void place(ZPoly p, size_t k);
  const Ring& ring_;
  std::vector<Bucket> buckets_;
  ZPoly spare_;  // storage of the last merge's inputs, reused by the next merge
  std::vector<uint32_t> next_;  // the pending monomial of a multiple being merged
  uint64_t work_ = 0;
};

}  // namespace quorvane::ideal
