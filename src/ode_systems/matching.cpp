#include "ode_systems/matching.hpp"

#include "budget/budget.hpp"

namespace quorvane {

// The recursive augmenting path of Kuhn's algorithm with an explicit stack:
// a frame is an equation and the variable through which it was reached.
bool Matching::walk(int e, const std::vector<bool>& active) {
  struct Frame { int e; size_t next; int via; };
  std::vector<Frame> stack;
  auto enter = [&](int eq, int via) {
    eq_colour_[size_t(eq)] = true;
    stack.push_back({eq, 0, via});
    for (int v : edges_[size_t(eq)])
      if (active[size_t(v)] && owner_[size_t(v)] < 0) {
        owner_[size_t(v)] = eq;
        for (size_t k = stack.size(); k-- > 1;) owner_[size_t(stack[k].via)] = stack[k - 1].e;
        return true;
      }
    return false;
  };
  if (enter(e, -1)) return true;
  while (!stack.empty()) {
    budget_poll();
    Frame& f = stack.back();
    const auto& adj = edges_[size_t(f.e)];
    if (f.next >= adj.size()) {
      stack.pop_back();
      continue;
    }
    const int v = adj[f.next++];
    if (!active[size_t(v)] || var_colour_[size_t(v)]) continue;
    var_colour_[size_t(v)] = true;
    if (owner_[size_t(v)] < 0) {
      owner_[size_t(v)] = f.e;
      for (size_t k = stack.size(); k-- > 1;) owner_[size_t(stack[k].via)] = stack[k - 1].e;
      return true;
    }
    if (enter(owner_[size_t(v)], v)) return true;
  }
  return false;
}

}  // namespace quorvane
