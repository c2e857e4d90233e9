#pragma once
// The certificate every basis computed by a route other than the plain
// Buchberger loop passes before it is returned.
#include <expected>
#include <vector>

#include "ideal/zpoly.hpp"

namespace quorvane::ideal {

// Over Q: every input reduces to zero by g, and every S-pair of g that the
// pair criteria keep reduces to zero. Then g is a Gröbner basis of an ideal
// that holds the inputs' one; of that ideal itself when g lies in it.
std::expected<bool, GbFailure> is_basis_holding(const std::vector<ZPoly>& g, const std::vector<ZPoly>& inputs,
                                                const Ring& r);

}  // namespace quorvane::ideal
