#pragma once
// The exact layer of creative telescoping: Q(n), Q(n)[k] and Q(n)(k).
#include "holonomic/qn_poly.hpp"
#include "holonomic/qnk_frac.hpp"
#include "holonomic/rat_uni_frac.hpp"
