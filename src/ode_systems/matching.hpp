#pragma once
// Maximum bipartite matching of equations (left) to unknowns (right) by
// Kuhn's augmenting paths, walked with an explicit stack.
#include <cstddef>
#include <vector>

namespace quorvane {

class Matching {
 public:
  Matching(const std::vector<std::vector<int>>& edges, size_t n_right) : edges_(edges), owner_(n_right, -1) {}

  // An augmenting path from equation e over the active right nodes; the
  // visited nodes and equations are recorded (the "colours").
  bool augment(int e, const std::vector<bool>& active) {
    eq_colour_.assign(edges_.size(), false);
    var_colour_.assign(owner_.size(), false);
    return walk(e, active);
  }
  int owner(int v) const { return owner_[size_t(v)]; }
  void set_owner(int v, int e) { owner_[size_t(v)] = e; }
  void grow(size_t n_right) { owner_.resize(n_right, -1); }
  const std::vector<bool>& eq_colour() const { return eq_colour_; }
  const std::vector<bool>& var_colour() const { return var_colour_; }

 private:
  bool walk(int e, const std::vector<bool>& active);

  const std::vector<std::vector<int>>& edges_;
  std::vector<int> owner_;
  std::vector<bool> eq_colour_, var_colour_;
};

}  // namespace quorvane
