/*
 * Operations on packed monomials, arrays of n + 1 words with the total degree in word 0 and the
 * exponent of slot i in word i + 1.
 */
#include "ideal/ring.hpp"

#include <algorithm>
#include <limits>

namespace quorvane::ideal {

namespace {
constexpr uint64_t kMaxExponent = std::numeric_limits<uint32_t>::max();
}  // namespace

uint64_t Ring::divmask_folded(const uint32_t* m) const {
  uint64_t mask = 0;
  // Slots 64 apart share a bit, so masks can rule out divisibility but never prove it.
  for (size_t i = 0; i < n; ++i)
    if (m[i + 1] != 0) mask |= uint64_t(1) << (i % 64);
  return mask;
}

// Needs a to divide b, since a larger exponent in a would wrap round. The degree word is
// subtracted along with the exponents.
void Ring::quotient(const uint32_t* b, const uint32_t* a, uint32_t* out) const {
  for (size_t i = 0; i <= n; ++i) out[i] = b[i] - a[i];
}

std::vector<uint32_t> Ring::pack(const Exponents& e) const {
  std::vector<uint32_t> m(stride(), 0);
  for (size_t i = 0; i < n && i < e.size(); ++i) m[i + 1] = e[i];
  // A total degree too large for 32 bits is held at the maximum instead of wrapping to a small
  // value.
  m[0] = uint32_t(std::min<uint64_t>(total_degree(e), kMaxExponent));
  return m;
}

}  // namespace quorvane::ideal
