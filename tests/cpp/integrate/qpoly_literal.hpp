#pragma once
// Q[x] literals for the tests: coefficients as decimal or fraction strings,
// constant term first, trailing zeros trimmed.
#include <string>
#include <vector>

#include "poly/qpoly.hpp"

namespace qtest {

inline quorvane::QPoly qp(std::vector<std::string> c) {
  quorvane::QPoly p;
  for (auto& s : c) p.emplace_back(s);
  return quorvane::qpoly_trimmed(p);
}

}  // namespace qtest
