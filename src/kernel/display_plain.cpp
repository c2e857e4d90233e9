#include "kernel/display_plain.hpp"

#include <deque>

#include "base/depth_guard.hpp"

namespace quorvane {

bool StringSink::write(std::string_view s) {
  if (s.size() > limit_ - std::min(limit_, out_.size())) return false;
  out_.append(s);
  return true;
}

const char* predicate_kind_text(PredicateKind k) {
  static constexpr const char* kTexts[] = {"<", "\u2264", ">", "\u2265", "=", "\u2260",
                                           "\u2227", "\u2228", "\u00ac", "True", "False"};
  return kTexts[static_cast<int>(k)];
}

std::string i64_to_decimal(int64_t v) { return std::to_string(v); }

namespace {

bool power_operand_needs_parens(NodeKind k) {
  switch (k) {
    case NodeKind::Rational:
    case NodeKind::Pow:
    case NodeKind::Piecewise:
    case NodeKind::Predicate:
    case NodeKind::Forall:
    case NodeKind::Exists:
    case NodeKind::BigO:
    case NodeKind::RootSum:
      return true;
    default:
      return false;
  }
}

// The printer runs on an explicit stack of pending pieces, so the native stack
// does not grow with nesting depth.
struct Piece {
  std::string_view text;  // written as is when `node` is unset
  std::optional<ExprId> node;
};

class PlainPrinter {
 public:
  PlainPrinter(const ExprPool& pool, TextSink& sink) : pool_(pool), sink_(sink) {}

  bool run(ExprId root) {
    stack_.push_back({{}, root});
    while (!stack_.empty()) {
      Piece p = stack_.back();
      stack_.pop_back();
      if (!p.node) {
        if (!sink_.write(p.text)) return false;
      } else if (!expand(*p.node)) {
        return false;
      }
    }
    return true;
  }

 private:
  // Pieces are pushed in reverse so they pop in reading order.
  void text(std::string_view t) { stack_.push_back({t, std::nullopt}); }
  void child(ExprId id) { stack_.push_back({{}, id}); }
  void joined(const std::vector<ExprId>& ids, std::string_view sep, std::string_view open,
              std::string_view close) {
    text(close);
    for (size_t i = ids.size(); i-- > 0;) {
      child(ids[i]);
      if (i) text(sep);
    }
    text(open);
  }
  void pow_operand(ExprId id) {
    bool parens = power_operand_needs_parens(pool_.kind(id));
    if (parens) text(")");
    child(id);
    if (parens) text("(");
  }

  bool expand(ExprId id) {
    const ExprData& n = pool_.node(id);
    switch (kind_of(n)) {
      case NodeKind::Symbol: return sink_.write(std::get<node::Symbol>(n).name);
      case NodeKind::Integer: return sink_.write(std::get<node::Integer>(n).value.decimal());
      case NodeKind::Rational: return sink_.write(std::get<node::Rational>(n).value.text());
      case NodeKind::Float: return sink_.write(float_decimal_text(std::get<node::Float>(n).value.inner.get()));
      case NodeKind::Add: joined(std::get<node::Add>(n).children, " + ", "(", ")"); return true;
      case NodeKind::Mul: joined(std::get<node::Mul>(n).children, " * ", "(", ")"); return true;
      case NodeKind::Pow: {
        const auto& p = std::get<node::Pow>(n);
        pow_operand(p.exp);
        text("^");
        pow_operand(p.base);
        return true;
      }
      case NodeKind::Func: {
        const auto& f = std::get<node::Func>(n);
        joined(f.args, ", ", "(", ")");
        return sink_.write(f.name);
      }
      case NodeKind::Piecewise: {
        const auto& pw = std::get<node::Piecewise>(n);
        text(")");
        child(pw.default_value);
        text("; default=");
        for (size_t i = pw.branches.size(); i-- > 0;) {
          text(")");
          child(pw.branches[i].second);
          text(", ");
          child(pw.branches[i].first);
          text("(");
          if (i) text(", ");
        }
        return sink_.write("Piecewise(");
      }
      case NodeKind::Predicate: {
        const auto& p = std::get<node::Predicate>(n);
        switch (p.kind) {
          case PredicateKind::And:
          case PredicateKind::Or: {
            static const std::string kAnd = " \u2227 ", kOr = " \u2228 ";
            joined(p.args, p.kind == PredicateKind::And ? kAnd : kOr, "(", ")");
            return true;
          }
          case PredicateKind::Not:
            text(")");
            child(p.args.at(0));
            return sink_.write("\u00ac(");
          case PredicateKind::True: return sink_.write("True");
          case PredicateKind::False: return sink_.write("False");
          default:
            text(")");
            child(p.args.at(1));
            relation_texts_.push_back(std::string(" ") + predicate_kind_text(p.kind) + " ");
            text(relation_texts_.back());
            child(p.args.at(0));
            return sink_.write("(");
        }
      }
      case NodeKind::Forall:
      case NodeKind::Exists: {
        bool all = kind_of(n) == NodeKind::Forall;
        ExprId var = all ? std::get<node::Forall>(n).var : std::get<node::Exists>(n).var;
        ExprId body = all ? std::get<node::Forall>(n).body : std::get<node::Exists>(n).body;
        child(body);
        text(" . ");
        child(var);
        return sink_.write(all ? "\u2200 " : "\u2203 ");
      }
      case NodeKind::BigO:
        text(")");
        child(std::get<node::BigO>(n).arg);
        return sink_.write("O(");
      case NodeKind::RootSum: {
        const auto& r = std::get<node::RootSum>(n);
        text(")");
        child(r.body);
        text(" . ");
        child(r.var);
        text(", ");
        child(r.poly);
        return sink_.write("RootSum(");
      }
    }
    return true;
  }

  const ExprPool& pool_;
  TextSink& sink_;
  std::vector<Piece> stack_;
  // Relation texts live here so the string_views on the stack stay valid.
  std::deque<std::string> relation_texts_;
};

}  // namespace

bool plain_print(const ExprPool& pool, ExprId id, TextSink& sink) { return PlainPrinter(pool, sink).run(id); }

std::string bounded_text(PrintFn print, const ExprPool& pool, ExprId id) {
  std::string out;
  StringSink sink(out, kPlainTextLimit);
  if (!print(pool, id, sink)) out += "\u2026";
  return out;
}

std::vector<std::string> bounded_texts(PrintFn print, const ExprPool& pool, std::span<const ExprId> ids) {
  std::vector<std::string> out;
  out.reserve(ids.size());
  for (ExprId id : ids) out.push_back(bounded_text(print, pool, id));
  return out;
}

std::string plain_text(const ExprPool& pool, ExprId id) { return bounded_text(plain_print, pool, id); }

std::vector<std::string> plain_texts(const ExprPool& pool, std::span<const ExprId> ids) {
  return bounded_texts(plain_print, pool, ids);
}

bool plain_text_less(const ExprPool& pool, ExprId a, ExprId b) { return plain_text(pool, a) < plain_text(pool, b); }

std::optional<std::string> write_infix_sum_product(const ExprPool& pool, ExprId id, ExprId var,
                                                   std::string_view var_name) {
  if (pool.entry(id).depth > kDepthLimit) return std::nullopt;
  const ExprData& n = pool.node(id);
  if (const auto* i = std::get_if<node::Integer>(&n)) {
    if (sgn(i->value.inner) < 0 || !i->value.fits_i64()) return std::nullopt;
    return i->value.decimal();
  }
  const std::vector<ExprId>* kids = nullptr;
  std::string_view sep;
  if (const auto* a = std::get_if<node::Add>(&n)) {
    kids = &a->children;
    sep = " + ";
  } else if (const auto* m = std::get_if<node::Mul>(&n)) {
    kids = &m->children;
    sep = " * ";
  } else {
    return std::nullopt;
  }
  std::string out = "(";
  for (size_t i = 0; i < kids->size(); ++i) {
    if (i) out += sep;
    ExprId c = (*kids)[i];
    if (c == var) {
      out += var_name;
    } else {
      auto t = write_infix_sum_product(pool, c, var, var_name);
      if (!t) return std::nullopt;
      out += *t;
    }
  }
  return out + ")";
}

}  // namespace quorvane
