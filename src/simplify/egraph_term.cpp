/*
 * Writes an expression as prefix text for the e-graph program and reads such text back into pool
 * nodes. Going out, parent counts are taken first, then a recursive writer emits the root term and
 * puts nodes with two or more uses into let lines. Coming back, a reader with its own stack turns
 * each closed parenthesis into a value and hands it to the enclosing one. The two directions share
 * the table of function heads and the context's name maps: reading needs the ids map that writing
 * filled. Either direction gives up as a whole at the first part it cannot handle.
 */
#include "simplify/egraph_term.hpp"

#include <charconv>
#include <vector>

#include "kernel/children.hpp"
#include "kernel/dag_walk.hpp"
#include "kernel/structural.hpp"


namespace quorvane {

namespace {

// Pairs of pool function name and term head. The writer looks up the first column and the reader
// the second, so one row serves both directions.
constexpr std::string_view kUnaryHeads[][2] = {
    {"sqrt", "Sqrt"}, {"sin", "Sin"}, {"cos", "Cos"}, {"exp", "Exp"}, {"log", "Log"}};

// The name is written between quotes without escaping, and the reader ends a string at the next
// quote, so only letters, digits and underscores pass. The cast matters: isalnum on a negative
// char is undefined.
bool plain_function_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

// Writes a node that several others use once, as a global binding
// "(let __sN term)" read before the term: a graph of nested squarings is as
// many lines as it has nodes, where its tree would be exponentially long.
class TermWriter {
 public:
  TermWriter(EgraphTermContext& context, const ExprPool& pool) : context_(context), pool_(pool) {}

  std::optional<EgraphTerm> run(ExprId root) {
    // Must come before write, which decides from these counts what gets a binding. The root is
    // nobody's operand here, so its count is zero and it is written in place.
    count_parents(root);
    EgraphTerm out;
    if (!write(root, out.root)) return std::nullopt;
    out.bindings = std::move(bindings_);
    return out;
  }

 private:
  void count_parents(ExprId root) {
    walk_dag(root, pool_, [&](ExprId, const ExprData& node, auto&& enter) {
      for_each_child(node, Children::Operands, [&](ExprId c) {
        // Counts uses, not distinct parents: in s·s the node s counts twice and so gets a binding.
        ++parents_[c];
        enter(c);
      });
      return false;
    });
  }

  bool write(ExprId id, std::string& out) {
    const ExprData& d = pool_.node(id);
    // An integer beyond 64 bits falls through to write_node, where it becomes an opaque name.
    if (const auto* i = std::get_if<node::Integer>(&d); i && i->value.fits_i64()) {
      out += "(Num " + std::to_string(i->value.to_i64()) + ")";
      return true;
    }
    const bool composite = kind_of(d) == NodeKind::Add || kind_of(d) == NodeKind::Mul ||
                           kind_of(d) == NodeKind::Pow || kind_of(d) == NodeKind::Func;
    if (!composite || parents_[id] < 2) return write_node(id, d, out);
    if (auto it = shared_.find(id); it != shared_.end()) {
      out += it->second;
      return true;
    }
    // The body goes to its own string because writing it may append bindings for inner shared
    // nodes. Those lines must stand before the one that uses them: with t = s·s and s = sin(x), s
    // becomes __s0 and its line precedes that of t, __s1.
    std::string body;
    if (!write_node(id, d, body)) return false;
    // Numbered only after the body is written. Taken earlier, the number could also go to a shared
    // node inside the body, and two bindings would have one name.
    std::string name = "__s" + std::to_string(shared_.size());
    bindings_ += "(let " + name + " " + body + ")\n";
    out += name;
    shared_.emplace(id, std::move(name));
    return true;
  }

  bool write_node(ExprId id, const ExprData& d, std::string& out) {
    if (kind_of(d) == NodeKind::Add || kind_of(d) == NodeKind::Mul) {
      const bool add = kind_of(d) == NodeKind::Add;
      const auto& ops = add ? std::get<node::Add>(d).children : std::get<node::Mul>(d).children;
      if (ops.empty()) return false;  // an empty sum or product has no term: the input is kept
      // Nested to the left: (Add (Add a b) c).
      for (size_t i = 1; i < ops.size(); ++i) out += add ? "(Add " : "(Mul ";
      // With a single operand no head was opened and the loop below does not run, so the sum or
      // product is written as that operand alone.
      if (!write(ops[0], out)) return false;
      for (size_t i = 1; i < ops.size(); ++i) {
        out += ' ';
        if (!write(ops[i], out)) return false;
        out += ')';
      }
      return true;
    }
    if (const auto* p = std::get_if<node::Pow>(&d)) {
      out += "(Pow ";
      if (!write(p->base, out)) return false;
      out += ' ';
      if (!write(p->exp, out)) return false;
      out += ')';
      return true;
    }
    if (const auto* f = std::get_if<node::Func>(&d); f && f->args.size() == 1) {
      std::string head;
      for (const auto& [name, h] : kUnaryHeads)
        if (f->name == name) head = "(" + std::string(h) + " ";
      // A name that is not plain leaves head empty, and the whole call then travels as one opaque
      // name, its argument unseen by the engine.
      if (head.empty() && plain_function_name(f->name)) head = "(Fn \"" + f->name + "\" ";
      if (!head.empty()) {
        out += head;
        if (!write(f->args[0], out)) return false;
        out += ')';
        return true;
      }
    }
    out += "(Var \"" + name_of(id) + "\")";
    return true;
  }

  // The number is the size of ids, so names stay distinct only while both maps grow together, as
  // they do here. A node met again under the same context keeps its name. The returned reference
  // lasts until the next insertion into names may rehash it, so it is to be copied at once.
  const std::string& name_of(ExprId id) {
    auto [it, fresh] = context_.names.try_emplace(id);
    if (fresh) {
      it->second = "a" + std::to_string(context_.ids.size());
      context_.ids.emplace(it->second, id);
    }
    return it->second;
  }

  EgraphTermContext& context_;
  const ExprPool& pool_;
  absl::flat_hash_map<ExprId, uint32_t> parents_;
  absl::flat_hash_map<ExprId, std::string> shared_;
  std::string bindings_;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<int64_t> read_i64(std::string_view s) {
  // from_chars does not accept a leading plus sign.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s == "-") return std::nullopt;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be consumed: "12x" fails here, and so does a number outside the int64
  // range.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// One pass over the extracted text with an explicit stack, so a sum of 10⁵
// operands (nested 10⁵ deep to the left) reads in linear time. Nested sums and
// products are gathered as operand lists and interned once, at their top.
class TermReader {
 public:
  TermReader(std::string_view text, ExprPool& pool, const absl::flat_hash_map<std::string, ExprId>& ids)
      : text_(text), pool_(pool), ids_(ids) {}

  std::optional<ExprId> read() {
    skip_space();
    if (pos_ == text_.size()) return std::nullopt;
    // Text that does not open with a parenthesis is accepted only as a bare integer, such as "-7".
    if (text_[pos_] != '(') {
      auto v = read_i64(trim(text_.substr(pos_)));
      if (!v) return std::nullopt;
      return pool_.integer_i64(*v);
    }
    std::vector<Frame> stack;
    std::optional<Value> done;
    while (true) {
      skip_space();
      if (pos_ == text_.size()) return std::nullopt;
      const char c = text_[pos_];
      if (c == '(') {
        ++pos_;
        auto head = token();
        // A head must be followed by white space, so "(Num 3)" goes on and "(Num)" is refused.
        if (!head || pos_ == text_.size() || !is_space(text_[pos_])) return std::nullopt;
        stack.push_back(Frame{*head});
        continue;
      }
      if (stack.empty()) return std::nullopt;
      // This reference points into the vector and is dead after any push or pop, so finish runs
      // before pop_back.
      Frame& top = stack.back();
      if (c == ')') {
        ++pos_;
        auto v = finish(top);
        if (!v) return std::nullopt;
        stack.pop_back();
        if (stack.empty()) {
          done = std::move(*v);
          break;
        }
        stack.back().args.push_back(std::move(*v));
        continue;
      }
      if (c == '"') {
        const size_t close = text_.find('"', pos_ + 1);
        if (close == std::string_view::npos) return std::nullopt;
        top.strings.emplace_back(text_.substr(pos_ + 1, close - pos_ - 1));
        pos_ = close + 1;
        continue;
      }
      // Only Num takes a bare atom, and it must be an integer. A binding name such as __s0 left in
      // the extracted text therefore fails the reading.
      auto t = token();
      if (!t) return std::nullopt;
      top.atoms.push_back(*t);
    }
    skip_space();
    if (pos_ != text_.size()) return std::nullopt;
    // An outermost sum or product is still an operand list here and becomes a node only now.
    return intern(std::move(*done));
  }

 private:
  // A read term: an id, or a sum (product) still held as its operands.
  struct Value {
    ExprId id{};
    NodeKind gathered = NodeKind::Symbol;  // Add or Mul while `operands` is in use
    std::vector<ExprId> operands;
  };
  // One open parenthesis. Terms, strings and atoms are kept apart, so their order relative to each
  // other is lost and only their counts are checked.
  struct Frame {
    std::string_view head;
    std::vector<Value> args;
    std::vector<std::string_view> strings;
    std::vector<std::string_view> atoms;
  };

  void skip_space() {
    while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
  }

  std::optional<std::string_view> token() {
    const size_t start = pos_;
    while (pos_ < text_.size() && !is_space(text_[pos_]) && text_[pos_] != '(' && text_[pos_] != ')' &&
           text_[pos_] != '"')
      ++pos_;
    if (pos_ == start) return std::nullopt;
    return text_.substr(start, pos_ - start);
  }

  ExprId intern(Value v) {
    if (v.gathered == NodeKind::Add) return pool_.add(std::move(v.operands));
    if (v.gathered == NodeKind::Mul) return pool_.mul(std::move(v.operands));
    return v.id;
  }

  static Value of(ExprId id) { return Value{id, NodeKind::Symbol, {}}; }

  // Operands of a sum (product) argument, opened all the way down.
  void gather(Value v, NodeKind kind, std::vector<ExprId>& out) {
    // A gathered list of this kind is already flat, since finish opened both arguments when it
    // built the list.
    if (v.gathered == kind) {
      out.insert(out.end(), v.operands.begin(), v.operands.end());
      return;
    }
    const ExprId id = intern(std::move(v));
    std::vector<ExprId> stack{id};
    while (!stack.empty()) {
      const ExprId cur = stack.back();
      stack.pop_back();
      const ExprData& d = pool_.node(cur);
      if (kind_of(d) != kind) {
        out.push_back(cur);
        continue;
      }
      const auto& ops = kind == NodeKind::Add ? std::get<node::Add>(d).children : std::get<node::Mul>(d).children;
      // Pushed in reverse so that the first operand is popped first: a, b, c come out in that
      // order.
      stack.insert(stack.end(), ops.rbegin(), ops.rend());
    }
  }

  std::optional<Value> finish(Frame& f) {
    const std::string_view h = f.head;
    auto shape = [&](size_t terms, size_t strings, size_t atoms) {
      return f.args.size() == terms && f.strings.size() == strings && f.atoms.size() == atoms;
    };
    if (h == "Num") {
      if (!shape(0, 0, 1)) return std::nullopt;
      auto v = read_i64(f.atoms[0]);
      if (!v) return std::nullopt;
      return of(pool_.integer_i64(*v));
    }
    if (h == "Var") {
      if (!shape(0, 1, 0)) return std::nullopt;
      auto it = ids_.find(std::string(f.strings[0]));
      if (it == ids_.end()) return std::nullopt;
      return of(it->second);
    }
    if (h == "Add" || h == "Mul") {
      if (!shape(2, 0, 0)) return std::nullopt;
      const NodeKind kind = h == "Add" ? NodeKind::Add : NodeKind::Mul;
      Value v{ExprId{}, kind, {}};
      // A left-nested chain hands its operand list up whole: appending to the
      // list taken over keeps a chain of n operands linear, not quadratic.
      if (f.args[0].gathered == kind) v.operands = std::move(f.args[0].operands);
      else gather(std::move(f.args[0]), kind, v.operands);
      // Left operands come first, then right. For (Add (Add a b) (Mul c d)) the list a, b is taken
      // over, the product is interned as one node, and the sum holds three operands.
      gather(std::move(f.args[1]), kind, v.operands);
      return v;
    }
    if (h == "Pow") {
      if (!shape(2, 0, 0)) return std::nullopt;
      const ExprId base = intern(std::move(f.args[0]));
      const ExprId exp = intern(std::move(f.args[1]));
      return of(pool_.intern(node::Pow{base, exp}));
    }
    for (const auto& [name, head] : kUnaryHeads)
      if (h == head) {
        if (!shape(1, 0, 0)) return std::nullopt;
        const ExprId arg = intern(std::move(f.args[0]));
        return of(pool_.func(name, {arg}));
      }
    if (h == "Fn") {
      if (!shape(1, 1, 0)) return std::nullopt;
      const ExprId arg = intern(std::move(f.args[0]));
      return of(pool_.func(f.strings[0], {arg}));
    }
    return std::nullopt;
  }

  std::string_view text_;
  size_t pos_ = 0;
  ExprPool& pool_;
  const absl::flat_hash_map<std::string, ExprId>& ids_;
};

}  // namespace

std::optional<EgraphTerm> expr_to_term(EgraphTermContext& context, ExprId id, const ExprPool& pool,
                                       uint64_t max_tree_size) {
  // Tested before anything is written, so a refusal here leaves the context untouched. As the
  // writer recurses with the nesting, the limit also bounds its depth.
  if (expr_tree_size(id, pool) > max_tree_size) return std::nullopt;
  return TermWriter(context, pool).run(id);
}

std::optional<ExprId> term_to_expr(std::string_view text, ExprPool& pool,
                                   const absl::flat_hash_map<std::string, ExprId>& ids) {
  return TermReader(text, pool, ids).read();
}

}  // namespace quorvane
