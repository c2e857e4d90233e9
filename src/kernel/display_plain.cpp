/*
 * Writes an expression as one line of plain text with explicit grouping, and cuts texts that grow
 * past a limit. PlainPrinter turns one node at a time into literal pieces and child nodes, in
 * reading order, and the pieces go to a TextSink. bounded_text() joins a print function to a
 * StringSink and marks a cut, and the Unicode printer uses it as well. write_infix_sum_product()
 * stands apart: it recurses over a small subset of expressions and gives up on the rest.
 */
#include "kernel/display.hpp"

#include "base/depth_guard.hpp"
#include "kernel/display_impl.hpp"

namespace quorvane {

bool StringSink::write(std::string_view s) {
  // Subtracting from the limit avoids overflow, and the min() keeps the difference from wrapping
  // when the string already exceeds the limit. With limit 10 and 8 bytes stored, a 3-byte piece is
  // refused whole. The refusal is not remembered, so a later 2-byte piece would still fit:
  // printing has to stop at the first false.
  if (s.size() > limit_ - std::min(limit_, out_.size())) return false;
  out_.append(s);
  return true;
}

const char* predicate_kind_text(PredicateKind k) {
  // Indexed by the enumerator's value, so the entries must stay in the order of PredicateKind and
  // grow with it.
  static constexpr const char* kTexts[] = {"<", "\u2264", ">", "\u2265", "=", "\u2260",
                                           "\u2227", "\u2228", "\u00ac", "True", "False"};
  return kTexts[static_cast<int>(k)];
}

std::string i64_to_decimal(int64_t v) { return std::to_string(v); }

namespace {

using display_detail::StackPrinter;

// Add and Mul are left out because grouped() already puts parentheses around them. Pow is listed
// so that (x^2)^3 and x^(2^3) stay distinct.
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

// Literals and names stored in the pool go through text(); strings built on the spot go through
// owned(). A new case should keep to that split.
class PlainPrinter : public StackPrinter<PlainPrinter> {
 public:
  using StackPrinter::StackPrinter;

  void expand_node(ExprId id) {
    const ExprData& n = pool_.node(id);
    switch (kind_of(n)) {
      case NodeKind::Symbol: text(std::get<node::Symbol>(n).name); return;
      case NodeKind::Integer: owned(std::get<node::Integer>(n).value.decimal()); return;
      case NodeKind::Rational: owned(std::get<node::Rational>(n).value.text()); return;
      case NodeKind::Float: owned(float_decimal_text(std::get<node::Float>(n).value.inner.get())); return;
      case NodeKind::Add: return grouped(std::get<node::Add>(n).children, " + ");
      case NodeKind::Mul: return grouped(std::get<node::Mul>(n).children, " * ");
      case NodeKind::Pow: {
        const auto& p = std::get<node::Pow>(n);
        // A negative base reads as the negation of a power ("-2^x" is -(2^x)): it is grouped too.
        operand(p.base, display_detail::is_negative_number(pool_, p.base));
        text("^");
        // A negative integer exponent stays bare, as in x^-2, because its minus sign cannot be
        // taken for the negation of the whole power.
        operand(p.exp, false);
        return;
      }
      case NodeKind::Func: {
        const auto& f = std::get<node::Func>(n);
        text(f.name);
        return grouped(f.args, ", ");
      }
      case NodeKind::Piecewise: {
        const auto& pw = std::get<node::Piecewise>(n);
        // Two branches read "Piecewise((a, p), (b, q); default=d)". The semicolon sets the default
        // apart from the branches, and it is written even when there are none.
        text("Piecewise(");
        for (size_t i = 0; i < pw.branches.size(); ++i) {
          if (i) text(", ");
          text("(");
          node(pw.branches[i].first);
          text(", ");
          node(pw.branches[i].second);
          text(")");
        }
        text("; default=");
        node(pw.default_value);
        text(")");
        return;
      }
      case NodeKind::Predicate: return predicate(std::get<node::Predicate>(n));
      case NodeKind::Forall:
        return binder("\u2200 ", std::get<node::Forall>(n).var, std::get<node::Forall>(n).body);
      case NodeKind::Exists:
        return binder("\u2203 ", std::get<node::Exists>(n).var, std::get<node::Exists>(n).body);
      case NodeKind::BigO:
        text("O(");
        node(std::get<node::BigO>(n).arg);
        text(")");
        return;
      case NodeKind::RootSum: {
        const auto& r = std::get<node::RootSum>(n);
        text("RootSum(");
        node(r.poly);
        text(", ");
        node(r.var);
        text(" . ");
        node(r.body);
        text(")");
        return;
      }
    }
  }

 private:
  void grouped(const std::vector<ExprId>& ids, std::string_view sep) {
    text("(");
    joined(ids, sep);
    text(")");
  }
  void operand(ExprId id, bool negative) {
    wrapped(id, negative || power_operand_needs_parens(pool_.kind(id)), "(", ")");
  }
  // Adds no parentheses of its own; a quantifier used as a base or exponent gets them from
  // operand().
  void binder(std::string_view head, ExprId var, ExprId body) {
    text(head);
    node(var);
    text(" . ");
    node(body);
  }
  void predicate(const node::Predicate& p) {
    switch (p.kind) {
      case PredicateKind::And: return grouped(p.args, " \u2227 ");
      case PredicateKind::Or: return grouped(p.args, " \u2228 ");
      case PredicateKind::Not:
        text("\u00ac(");
        node(p.args.at(0));
        text(")");
        return;
      case PredicateKind::True: text("True"); return;
      case PredicateKind::False: text("False"); return;
      default:
        text("(");
        // at() throws when a relation has fewer than two arguments, where plain indexing would
        // read past the end.
        node(p.args.at(0));
        owned(std::string(" ") + predicate_kind_text(p.kind) + " ");
        node(p.args.at(1));
        text(")");
        return;
    }
  }
};

}  // namespace

bool plain_print(const ExprPool& pool, ExprId id, TextSink& sink) { return PlainPrinter(pool, sink).run(id); }

namespace display_detail {

// The mark is added to the string directly, not through the sink, so a cut text may exceed the
// limit by the bytes of "…". Since pieces are refused whole, the kept part can also end short of
// the limit.
std::string bounded_text(PrintFn print, const ExprPool& pool, ExprId id, size_t limit) {
  std::string out;
  StringSink sink(out, limit);
  if (!print(pool, id, sink)) out += "\u2026";
  return out;
}

// Each id gets a sink and a limit of its own, so one cut text does not shorten the next. Results
// follow the order of ids.
std::vector<std::string> bounded_texts(PrintFn print, const ExprPool& pool, std::span<const ExprId> ids) {
  std::vector<std::string> out;
  out.reserve(ids.size());
  for (ExprId id : ids) out.push_back(bounded_text(print, pool, id));
  return out;
}

}  // namespace display_detail

std::string plain_text(const ExprPool& pool, ExprId id) { return display_detail::bounded_text(plain_print, pool, id); }

std::string message_text(const ExprPool& pool, ExprId id) {
  return display_detail::bounded_text(plain_print, pool, id, kMessageTextLimit);
}

std::vector<std::string> plain_texts(const ExprPool& pool, std::span<const ExprId> ids) {
  return display_detail::bounded_texts(plain_print, pool, ids);
}

// Prints both expressions on every call, so for a long sort it is cheaper to build the texts once.
// Different expressions can tie: a Symbol named "2" and the Integer 2 have the same text, and
// neither is less.
bool plain_text_less(const ExprPool& pool, ExprId a, ExprId b) { return plain_text(pool, a) < plain_text(pool, b); }

// With var_name "n", the sum of var and 2 · var becomes "(n + (2 * n))". The variable is
// recognised only as a child, so passing var itself as id gives none when it is a symbol.
std::optional<std::string> write_infix_sum_product(const ExprPool& pool, ExprId id, ExprId var,
                                                   std::string_view var_name) {
  // The function recurses on the native stack, so the depth is checked before any descent.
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
      // One unsupported term, such as a power or a negative integer, rejects the whole expression;
      // no partial text is returned.
      if (!t) return std::nullopt;
      out += *t;
    }
  }
  return out + ")";
}

}  // namespace quorvane
