#pragma once
// One component of a primary decomposition: the primary ideal and its
// associated prime, both as reduced bases under the order of the computation.
#include "ideal/gbpoly.hpp"

namespace quorvane::ideal {

struct PrimaryComponent {
  GroebnerBasis primary;
  GroebnerBasis associated_prime;
};

}  // namespace quorvane::ideal
