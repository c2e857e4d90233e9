#pragma once
// Variables no generator mentions. An ideal of k[V] extended to k[V, W] keeps
// its primary decomposition (Q primary in k[V] makes Q·k[V, W] primary, with
// the extended prime), so such an ideal is decomposed in the ring of the slots
// it uses and its components carried back.
#include <vector>

#include "ideal/gbpoly.hpp"

namespace quorvane::ideal {

// The slots some generator uses, ascending.
std::vector<size_t> used_slots(const std::vector<GbPoly>& polys, size_t n);
// The polynomials in the slots listed (which hold all their exponents).
std::vector<GbPoly> restrict_to_slots(const std::vector<GbPoly>& polys, const std::vector<size_t>& slots);
// Back in n slots: slot k of the restricted ring is slots[k].
GbPoly extend_to_slots(const GbPoly& p, const std::vector<size_t>& slots, size_t n);

}  // namespace quorvane::ideal
