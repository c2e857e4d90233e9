#include "simplify/egraph_term.hpp"

#include <charconv>
#include <vector>


namespace quorvane {

namespace {

constexpr std::string_view kUnaryHeads[][2] = {
    {"sqrt", "Sqrt"}, {"sin", "Sin"}, {"cos", "Cos"}, {"exp", "Exp"}, {"log", "Log"}};

bool plain_function_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

class TermWriter {
 public:
  TermWriter(EgraphTermContext& context, const ExprPool& pool, size_t max_bytes)
      : context_(context), pool_(pool), max_bytes_(max_bytes) {}

  bool write(ExprId id) {
    if (out_.size() > max_bytes_) return false;
    const ExprData& d = pool_.node(id);
    if (const auto* i = std::get_if<node::Integer>(&d); i && i->value.fits_i64()) {
      out_ += "(Num " + std::to_string(i->value.to_i64()) + ")";
      return true;
    }
    if (kind_of(d) == NodeKind::Add || kind_of(d) == NodeKind::Mul) {
      const bool add = kind_of(d) == NodeKind::Add;
      const auto& ops = add ? std::get<node::Add>(d).children : std::get<node::Mul>(d).children;
      if (ops.empty()) return false;  // an empty sum or product has no term: the input is kept
      // Nested to the left: (Add (Add a b) c).
      for (size_t i = 1; i < ops.size(); ++i) out_ += add ? "(Add " : "(Mul ";
      if (!write(ops[0])) return false;
      for (size_t i = 1; i < ops.size(); ++i) {
        out_ += ' ';
        if (!write(ops[i])) return false;
        out_ += ')';
      }
      return true;
    }
    if (const auto* p = std::get_if<node::Pow>(&d)) {
      out_ += "(Pow ";
      if (!write(p->base)) return false;
      out_ += ' ';
      if (!write(p->exp)) return false;
      out_ += ')';
      return true;
    }
    if (const auto* f = std::get_if<node::Func>(&d); f && f->args.size() == 1) {
      std::string head;
      for (const auto& [name, h] : kUnaryHeads)
        if (f->name == name) head = "(" + std::string(h) + " ";
      if (head.empty() && plain_function_name(f->name)) head = "(Fn \"" + f->name + "\" ";
      if (!head.empty()) {
        out_ += head;
        if (!write(f->args[0])) return false;
        out_ += ')';
        return true;
      }
    }
    out_ += "(Var \"" + name_of(id) + "\")";
    return true;
  }

  std::string take() { return std::move(out_); }

 private:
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
  size_t max_bytes_;
  std::string out_;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<int64_t> read_i64(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s == "-") return std::nullopt;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// The first term of `s` and the trimmed rest; parentheses inside double
// quotes do not count.
std::optional<std::pair<std::string_view, std::string_view>> split_first(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  size_t end = 0;
  if (!s.empty() && s[0] == '(') {
    int depth = 0;
    bool quoted = false;
    for (; end < s.size(); ++end) {
      if (s[end] == '"') quoted = !quoted;
      if (quoted) continue;
      if (s[end] == '(') ++depth;
      if (s[end] == ')' && --depth == 0) break;
    }
    if (end == s.size()) return std::nullopt;
    ++end;
  } else {
    while (end < s.size() && !is_space(s[end]) && s[end] != ')') ++end;
  }
  return std::pair{s.substr(0, end), trim(s.substr(end))};
}

class TermReader {
 public:
  TermReader(ExprPool& pool, const absl::flat_hash_map<std::string, ExprId>& ids) : pool_(pool), ids_(ids) {}

  std::optional<ExprId> read(std::string_view text, int depth = 0) {
    // The engine writes terms no deeper than it reads them; a deeper text is refused.
    if (depth > kMaxNesting) return std::nullopt;
    text = trim(text);
    if (text.empty()) return std::nullopt;
    if (text.front() != '(' || text.back() != ')') {
      auto v = read_i64(text);
      if (!v) return std::nullopt;
      return pool_.integer_i64(*v);
    }
    const std::string_view inside = trim(text.substr(1, text.size() - 2));
    size_t space = 0;
    while (space < inside.size() && !is_space(inside[space])) ++space;
    if (space == inside.size()) return std::nullopt;
    const std::string_view head = inside.substr(0, space), rest = inside.substr(space + 1);
    if (head == "Num") {
      auto v = read_i64(trim(rest));
      if (!v) return std::nullopt;
      return pool_.integer_i64(*v);
    }
    if (head == "Var") {
      const std::string_view q = trim(rest);
      if (q.size() < 2 || q.front() != '"' || q.back() != '"') return std::nullopt;
      auto it = ids_.find(std::string(q.substr(1, q.size() - 2)));
      if (it == ids_.end()) return std::nullopt;
      return it->second;
    }
    if (head == "Add" || head == "Mul") return sum_or_product(head == "Add", rest, depth);
    if (head == "Pow") {
      auto parts = split_first(rest);
      if (!parts) return std::nullopt;
      auto base = read(parts->first, depth + 1);
      if (!base) return std::nullopt;
      auto exp = read(parts->second, depth + 1);
      if (!exp) return std::nullopt;
      return pool_.intern(node::Pow{*base, *exp});
    }
    for (const auto& [name, h] : kUnaryHeads) {
      if (head != h) continue;
      auto arg = read(rest, depth + 1);
      if (!arg) return std::nullopt;
      return pool_.func(name, {*arg});
    }
    if (head == "Fn") {
      auto parts = split_first(rest);
      if (!parts || parts->first.size() < 2 || parts->first.front() != '"' || parts->first.back() != '"')
        return std::nullopt;
      auto arg = read(parts->second, depth + 1);
      if (!arg) return std::nullopt;
      return pool_.func(parts->first.substr(1, parts->first.size() - 2), {*arg});
    }
    return std::nullopt;
  }

 private:
  static constexpr int kMaxNesting = 4096;

  std::optional<ExprId> sum_or_product(bool add, std::string_view rest, int depth) {
    auto parts = split_first(rest);
    if (!parts) return std::nullopt;
    std::vector<ExprId> operands;
    for (std::string_view part : {parts->first, parts->second}) {
      auto v = read(part, depth + 1);
      if (!v) return std::nullopt;
      open_into(*v, add, operands);
    }
    return add ? pool_.add(std::move(operands)) : pool_.mul(std::move(operands));
  }

  // A nested sum (product) contributes its operands, opened all the way down.
  void open_into(ExprId id, bool add, std::vector<ExprId>& out) {
    const ExprData& d = pool_.node(id);
    if (add && kind_of(d) == NodeKind::Add) {
      for (ExprId c : std::get<node::Add>(d).children) open_into(c, add, out);
    } else if (!add && kind_of(d) == NodeKind::Mul) {
      for (ExprId c : std::get<node::Mul>(d).children) open_into(c, add, out);
    } else {
      out.push_back(id);
    }
  }

  ExprPool& pool_;
  const absl::flat_hash_map<std::string, ExprId>& ids_;
};

}  // namespace

std::optional<std::string> expr_to_term(EgraphTermContext& context, ExprId id, const ExprPool& pool,
                                        size_t max_bytes) {
  TermWriter w(context, pool, max_bytes);
  if (!w.write(id)) return std::nullopt;
  return w.take();
}

std::optional<ExprId> term_to_expr(std::string_view text, ExprPool& pool,
                                   const absl::flat_hash_map<std::string, ExprId>& ids) {
  return TermReader(pool, ids).read(text);
}

}  // namespace quorvane
