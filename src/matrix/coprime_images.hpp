#pragma once
// A cheap proof that a numerator shares no factor with a fixed denominator d,
// from univariate images modulo a word-sized prime: for each atom v of d, all
// other atoms are given fixed values. Were g = gcd(num, d) of degree k > 0 in
// v, the image of g would divide both images and keep degree k wherever d's
// image keeps its degree in v (the leading coefficient of g in v divides
// d's). So coprime images in every atom of d prove g constant. When an image
// is not conclusive the caller takes the full gcd.
#include <optional>
#include <vector>

#include "matrix/entry_ring.hpp"
#include "poly/nmod_poly.hpp"

namespace quorvane {

class CoprimeImages {
 public:
  explicit CoprimeImages(const AtomPoly& den);
  // True only when num and den are proven coprime.
  bool proves_coprime(const AtomPoly& num) const;

 private:
  // The images of p in the atoms vars_, in one pass over its terms; none
  // past the dense degree cap.
  std::optional<std::vector<NmodPoly>> images(const AtomPoly& p) const;

  std::vector<ulong> values_;     // the value given to each atom
  std::vector<size_t> vars_;      // the atoms of d (the others need no image)
  std::vector<NmodPoly> den_images_;  // d's image in each of vars_, of d's full degree there
  bool usable_ = true;            // false when some image of d lost degree
};

}  // namespace quorvane
