#include "derivative/dependence.hpp"

#include <algorithm>

#include "kernel/children.hpp"

namespace quorvane {

bool Dependence::depends(ExprId e, const ExprPool& pool) {
  if (auto it = memo_.find(e); it != memo_.end()) return it->second;
  struct Frame {
    ExprId id;
    ChildList kids;
    size_t next = 0;
    bool found = false;
  };
  std::vector<Frame> stack;
  stack.push_back({e, children(pool, e, Children::All)});
  while (true) {
    Frame& top = stack.back();
    if (!top.found && top.next < top.kids.size()) {
      ExprId c = top.kids[top.next++];
      if (auto it = memo_.find(c); it != memo_.end()) {
        top.found = it->second;
      } else {
        stack.push_back({c, children(pool, c, Children::All)});
      }
      continue;
    }
    const bool found = top.found || std::find(vars_.begin(), vars_.end(), top.id) != vars_.end();
    memo_.emplace(top.id, found);
    stack.pop_back();
    if (stack.empty()) return found;
    stack.back().found = stack.back().found || found;
  }
}

}  // namespace quorvane
