/*
 * Turns an expression graph into Graphviz text by a depth-first walk. expr_to_dot writes the
 * header and closing brace around plot_dot_node, which appends node and edge lines to one string
 * and records drawn nodes in a set that its caller owns. Node lines and edge lines agree because
 * both name a node by its raw id.
 */
#include "kernel/display_dot.hpp"

#include <vector>

#include "kernel/children.hpp"
#include "kernel/display.hpp"

namespace quorvane {

namespace {

// One pass over the input, so a backslash added here is not escaped again. label() puts its own
// "\\n" outside this call, which keeps it a line break in DOT.
std::string escaped(const std::string& name) {
  std::string out;
  for (char c : name) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else out += c;
  }
  return out;
}

std::string label(const ExprData& n) {
  switch (kind_of(n)) {
    case NodeKind::Symbol: return "sym\\n" + escaped(std::get<node::Symbol>(n).name);
    case NodeKind::Integer: return "int\\n" + std::get<node::Integer>(n).value.decimal();
    case NodeKind::Rational: return "rat\\n" + std::get<node::Rational>(n).value.text();
    case NodeKind::Float: return "float\\n" + float_decimal_text(std::get<node::Float>(n).value.inner.get());
    case NodeKind::Func: return "fn\\n" + escaped(std::get<node::Func>(n).name);
    case NodeKind::Predicate:
      return std::string("pred\\n") + predicate_kind_text(std::get<node::Predicate>(n).kind);
    default: return node_kind_name(kind_of(n));
  }
}

std::string name_of(ExprId id) { return "n" + std::to_string(raw(id)); }

void edge(std::string& out, ExprId from, ExprId to) {
  out += "  " + name_of(from) + " -> " + name_of(to) + ";\n";
}

}  // namespace

void plot_dot_node(const ExprPool& pool, ExprId root, std::string& out, std::unordered_set<ExprId>& visited) {
  // Depth-first with an explicit stack: a node's line before its subtree, the
  // edge to a child after the child's whole subtree.
  struct Frame {
    ExprId id;
    ChildList kids;
    size_t next;
  };
  std::vector<Frame> stack;
  auto enter = [&](ExprId id) {
    // False means the node is already drawn, so no frame is pushed; a root found in `visited` adds
    // nothing at all.
    if (!visited.insert(id).second) return false;
    const ExprData& n = pool.node(id);
    out += "  " + name_of(id) + " [label=\"" + label(n) + "\"];\n";
    stack.push_back({id, children(n, Children::Tree), 0});  // RootSum is drawn as a leaf
    return true;
  };
  if (!enter(root)) return;
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.kids.size()) {
      ExprId done = f.id;
      stack.pop_back();
      if (!stack.empty()) edge(out, stack.back().id, done);
      continue;
    }
    ExprId parent = f.id;
    ExprId c = f.kids[f.next++];
    // For f(x, x), the first x gets a frame and its edge when that frame pops; the second is
    // refused and gets its edge here, giving two arrows.
    if (!enter(c)) edge(out, parent, c);  // `f` may dangle after enter(); use the copies
  }
}

std::string expr_to_dot(const ExprPool& pool, ExprId id) {
  std::string out = "digraph expr {\n  node [shape=box fontname=\"Courier\" fontsize=10];\n";
  std::unordered_set<ExprId> visited;
  plot_dot_node(pool, id, out, visited);
  out += "}\n";
  return out;
}

}  // namespace quorvane
