// Tearing down syntax trees of any depth.
#include "velmora/ast/ast.hpp"

namespace velmora {

void Expr::release_args() {
  std::vector<std::vector<Expr>> pending;
  pending.push_back(std::move(args));
  while (!pending.empty()) {
    std::vector<Expr> level = std::move(pending.back());
    pending.pop_back();
    // Emptied before `level` dies, so no destructor below recurses.
    for (Expr& e : level)
      if (!e.args.empty()) pending.push_back(std::move(e.args));
  }
}

}  // namespace velmora
