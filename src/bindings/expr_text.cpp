/*
 * Renders expressions as text or one-level Python lists, and quotes Python strings for debug
 * output. On the text paths check_depth comes first, because the printers walk the whole
 * expression; a refusal becomes an exception in the strict functions and a placeholder in the
 * depth-safe ones. The limited paths then print into a sink whose false return stops the printer,
 * and the partial text is dropped. node_view prints no subexpressions: it wraps child ids as new
 * Expr objects of the same pool and so needs no depth check.
 */
#include "bindings/expr_text.hpp"

#include <fmt/format.h>

#include "base/depth_guard.hpp"
#include "bindings/calculus_conversions.hpp"
#include "bindings/exceptions.hpp"
#include "bindings/expr_objects.hpp"
#include "errors/wrapped_errors.hpp"
#include "kernel/display.hpp"
#include "kernel/structural.hpp"

namespace quorvane::py {

namespace {

// Indexed by the integer value of a predicate's kind in node_view, so the order here must follow
// that enum. A kind inserted in the middle would shift the later names, and one past "false" would
// read beyond the array.
constexpr const char* kPredicateViewNames[] = {"lt", "le", "gt", "ge", "eq", "ne",
                                               "and", "or", "not", "true", "false"};

// PyList_Append takes its own reference to the item, so the Refs passed in still release theirs
// when the call ends.
Ref list_of(std::initializer_list<Ref> items) {
  Ref list = Ref::check(PyList_New(0));
  for (const Ref& item : items)
    if (PyList_Append(list.get(), item.get()) < 0) throw_error_set();
  return list;
}

// Plain text spends at least one byte on every two operands it joins
// (parentheses, separators, "^"), so a graph whose tree size passes twice
// kPlainTextLimit has a text past it. The size is read from the graph once
// the text passes kGraphCheckBytes: a text of 2^60 pieces is refused after
// its first 64 KiB rather than its first 64 MiB, and a short text, the
// usual one, never pays for the walk.
constexpr size_t kGraphCheckBytes = size_t(1) << 16;

// Holds references to the caller's string and pool, so both must outlive the sink. After a false
// return the string holds a partial text that the caller must discard.
class PlainTextSink final : public TextSink {
 public:
  PlainTextSink(std::string& out, const ExprPool& pool, ExprId id) : out_(out), pool_(pool), id_(id) {}
  bool write(std::string_view s) override {
    // The walk runs at most once per text: 65530 bytes held plus 10 more passes 65536 and triggers
    // it, and later writes skip it.
    if (!measured_ && out_.size() + s.size() > kGraphCheckBytes) {
      measured_ = true;
      // Halving the size instead of doubling the limit keeps the comparison clear of overflow. The
      // division rounds down, so a tree of 2 * limit + 1 nodes still goes on to the byte check
      // below.
      if (expr_tree_size(id_, pool_) / 2 > kPlainTextLimit) return false;
    }
    // Earlier writes kept out_ within the limit, so the subtraction cannot wrap. A text of exactly
    // kPlainTextLimit bytes is accepted.
    if (s.size() > kPlainTextLimit - out_.size()) return false;
    out_.append(s);
    return true;
  }

 private:
  std::string& out_;
  const ExprPool& pool_;
  ExprId id_;
  bool measured_ = false;
};

}  // namespace

// Expects a str object and goes through it by code point, not by UTF-8 byte, so an escape names a
// whole character.
std::string debug_quoted(PyObject* text) {
  // Looked up on the first call, with its reference kept for the life of the process. If the
  // import throws, the static stays uninitialised and the next call tries again.
  static PyObject* category = [] {
    Ref module = Ref::check(PyImport_ImportModule("unicodedata"));
    return Ref::check(PyObject_GetAttrString(module.get(), "category")).release();
  }();
  std::string out = "\"";
  const Py_ssize_t n = PyUnicode_GetLength(text);
  for (Py_ssize_t i = 0; i < n; ++i) {
    const Py_UCS4 c = PyUnicode_ReadChar(text, i);
    // Inside this switch, continue moves on to the next character of the loop, so the short
    // escapes skip the Python calls below.
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\t': out += "\\t"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    Ref ch = Ref::check(PyUnicode_FromOrdinal(int(c)));
    Ref printable = Ref::check(PyObject_CallMethod(ch.get(), "isprintable", nullptr));
    Ref cat = Ref::check(PyObject_CallFunctionObjArgs(category, ch.get(), nullptr));
    const bool combining = PyUnicode_CompareWithASCIIString(cat.get(), "Mn") == 0 ||
                           PyUnicode_CompareWithASCIIString(cat.get(), "Me") == 0;
    if (printable.get() != Py_True || combining) {
      out += fmt::format("\\u{{{:x}}}", uint32_t(c));
    } else {
      Py_ssize_t len = 0;
      // Lone surrogates, which have no UTF-8 form, are not printable and were escaped above, so
      // they do not reach this conversion.
      const char* utf8 = PyUnicode_AsUTF8AndSize(ch.get(), &len);
      if (!utf8) throw_error_set();
      out.append(utf8, size_t(len));
    }
  }
  return out + "\"";
}

void raise_depth_limit(const DepthLimitExceeded& d) { raise_coded(errors::coded_depth_limit(d)); }

void require_depth(const ExprPool& pool, ExprId id) {
  if (auto r = check_depth(pool, id); !r) raise_depth_limit(r.error());
}

std::optional<std::string> text_within_limit(PrintFn print, const ExprPool& pool, ExprId id) {
  require_depth(pool, id);
  std::string out;
  // The tree-size estimate is reasoned from the plain syntax, so another printer gets the byte cap
  // alone.
  if (print == plain_print) {
    PlainTextSink sink(out, pool, id);
    if (!print(pool, id, sink)) return std::nullopt;
  } else {
    StringSink sink(out, kPlainTextLimit);
    if (!print(pool, id, sink)) return std::nullopt;
  }
  return out;
}

std::string whole_text(PrintFn print, const ExprPool& pool, ExprId id) {
  auto text = text_within_limit(print, pool, id);
  if (!text)
    raise(PyExc_MemoryError,
          fmt::format("the text of this expression passes {} bytes: it shares subexpressions that stand for a "
                      "far larger tree; look at its parts with node()",
                      kPlainTextLimit));
  // Without the move, returning the optional's content would copy a text that can be as long as
  // the limit.
  return std::move(*text);
}

std::string render_expr_strict(const ExprPool& pool, ExprId id) { return whole_text(plain_print, pool, id); }

std::string render_expr_depth_safe(const ExprPool& pool, ExprId id) {
  if (auto r = check_depth(pool, id); !r)
    return fmt::format("<expression too deep to render: depth {}>", r.error().depth);
  return plain_text(pool, id);
}

// Charges both real texts and the too-deep placeholder to the budget. With left at 10, a 4-byte
// text leaves 6; an 8-byte one then gives the ellipsis and sets left to 0, so shorter texts after
// it are not shown either. The ellipsis itself is not charged.
std::string text_from_budget(const ExprPool& pool, ExprId id, size_t& left) {
  std::string out;
  bool fits = true;
  if (auto r = check_depth(pool, id); !r) {
    out = fmt::format("<expression too deep to render: depth {}>", r.error().depth);
    fits = out.size() <= left;
  } else {
    StringSink sink(out, left);
    fits = plain_print(pool, id, sink);
  }
  if (!fits) {
    left = 0;
    return "\u2026";
  }
  left -= out.size();
  return out;
}

// Looks at the literal in this one node. A sum whose terms would cancel is not zero here, since
// nothing is evaluated.
bool is_zero_literal(const ExprPool& pool, ExprId id) {
  const ExprData& n = pool.node(id);
  if (auto* i = std::get_if<node::Integer>(&n)) return sgn(i->value.inner) == 0;
  if (auto* r = std::get_if<node::Rational>(&n)) return sgn(r->value.inner) == 0;
  if (auto* f = std::get_if<node::Float>(&n)) return mpfr_zero_p(f->value.inner.get()) != 0;
  return false;
}

// Each view is a list led by a tag. Operands of variable number sit in a nested list, so sin(x)
// gives ["func", "sin", [x]], while a power has base and exponent directly after the tag.
Ref node_view(PyObject* pool_object, ExprId id) {
  const ExprPool& pool = kernel_pool(pool_object);
  auto e = [&](ExprId c) { return new_expr(pool_object, c); };
  auto text = [](std::string_view s) { return str(s); };
  auto exprs = [&](const std::vector<ExprId>& ids) { return exprs_to_pylist(pool_object, ids); };
  const ExprData& n = pool.node(id);
  switch (kind_of(n)) {
    case NodeKind::Symbol: return list_of({text("symbol"), text(std::get<node::Symbol>(n).name)});
    case NodeKind::Integer:
      return list_of({text("integer"), text(std::get<node::Integer>(n).value.decimal())});
    case NodeKind::Rational: {
      const mpq_class& q = std::get<node::Rational>(n).value.inner;
      // Numerator and denominator go out as separate decimal strings, which keeps any size exact:
      // -3/4 becomes "-3" and "4".
      return list_of({text("rational"), text(q.get_num().get_str(10)), text(q.get_den().get_str(10))});
    }
    case NodeKind::Float:
      return list_of({text("float"), text(float_decimal_text(std::get<node::Float>(n).value.inner.get()))});
    case NodeKind::Add: return list_of({text("add"), exprs(std::get<node::Add>(n).children)});
    case NodeKind::Mul: return list_of({text("mul"), exprs(std::get<node::Mul>(n).children)});
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      return list_of({text("pow"), e(p.base), e(p.exp)});
    }
    case NodeKind::Func: {
      const auto& f = std::get<node::Func>(n);
      return list_of({text("func"), text(f.name), exprs(f.args)});
    }
    case NodeKind::Piecewise: {
      const auto& pw = std::get<node::Piecewise>(n);
      Ref branches = Ref::check(PyList_New(0));
      // Branch order is kept, each as a (condition, value) tuple; the default follows the list as
      // its own item.
      for (auto [cond, value] : pw.branches) {
        Ref pair = Ref::check(expr_pair_to_pytuple(pool_object, cond, pool_object, value));
        if (PyList_Append(branches.get(), pair.get()) < 0) throw_error_set();
      }
      return list_of({text("piecewise"), branches, e(pw.default_value)});
    }
    case NodeKind::Predicate: {
      const auto& p = std::get<node::Predicate>(n);
      return list_of({text("predicate"), text(kPredicateViewNames[static_cast<int>(p.kind)]), exprs(p.args)});
    }
    case NodeKind::Forall: {
      const auto& q = std::get<node::Forall>(n);
      return list_of({text("forall"), e(q.var), e(q.body)});
    }
    case NodeKind::Exists: {
      const auto& q = std::get<node::Exists>(n);
      return list_of({text("exists"), e(q.var), e(q.body)});
    }
    case NodeKind::BigO: return list_of({text("big_o"), e(std::get<node::BigO>(n).arg)});
    case NodeKind::RootSum: {
      const auto& r = std::get<node::RootSum>(n);
      return list_of({text("root_sum"), e(r.poly), e(r.var), e(r.body)});
    }
  }
  // The switch has no default label, so compiler warnings can point out a node kind added without
  // a view.
  raise(PyExc_SystemError, "unknown node kind");
}

}  // namespace quorvane::py
