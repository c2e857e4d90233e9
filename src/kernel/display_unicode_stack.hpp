#pragma once
// The explicit-stack engine shared by the Unicode and LaTeX printers. A node
// expands into pieces (literal texts, nodes, sum terms) in reading order; the
// pieces are pushed in reverse so they pop in reading order. Nothing recurses.
#include <string>
#include <utility>
#include <vector>

#include "kernel/display_plain.hpp"
#include "kernel/pool.hpp"

namespace quorvane::display_detail {

struct Piece {
  enum class Op : uint8_t { Text, Node, Term };
  Op op;
  ExprId id{};
  std::string text;
};

// Derived supplies expand_node(id) and expand_term(id); both append pieces
// with the helpers below and may write leaf texts directly.
template <class Derived>
class StackPrinter {
 public:
  StackPrinter(const ExprPool& pool, TextSink& sink) : pool_(pool), sink_(sink) {}

  bool run(ExprId root) {
    stack_.push_back({Piece::Op::Node, root, {}});
    while (!stack_.empty()) {
      Piece p = std::move(stack_.back());
      stack_.pop_back();
      if (p.op == Piece::Op::Text) {
        if (!sink_.write(p.text)) return false;
        continue;
      }
      auto& self = static_cast<Derived&>(*this);
      if (p.op == Piece::Op::Node) self.expand_node(p.id);
      else self.expand_term(p.id);
      for (size_t i = pending_.size(); i-- > 0;) stack_.push_back(std::move(pending_[i]));
      pending_.clear();
    }
    return true;
  }

 protected:
  void text(std::string t) {
    if (!t.empty()) pending_.push_back({Piece::Op::Text, {}, std::move(t)});
  }
  void node(ExprId id) { pending_.push_back({Piece::Op::Node, id, {}}); }
  void term(ExprId id) { pending_.push_back({Piece::Op::Term, id, {}}); }
  void maybe_wrapped(ExprId id, bool wrap, const char* open, const char* close) {
    if (wrap) text(open);
    node(id);
    if (wrap) text(close);
  }
  template <class Range>
  void joined(const Range& ids, const std::string& sep) {
    bool first = true;
    for (ExprId c : ids) {
      if (!first) text(sep);
      first = false;
      node(c);
    }
  }

  const ExprPool& pool_;
  TextSink& sink_;

 private:
  std::vector<Piece> stack_;
  std::vector<Piece> pending_;
};

}  // namespace quorvane::display_detail
