/*
 * Turns expression nodes into C source text by a recursive walk that writes children before their
 * parents. The entry points check the names, then build one CPrinter, whose constructor counts how
 * often each node is referenced. Printing a root returns the C text of its value and, along the
 * way, appends definitions of temporaries to a list the printer keeps. Those definitions are final
 * only once the roots are printed, so the function body is put together last, with the definitions
 * it needs placed ahead of it. Failures travel back up the walk as CEmitError values, and no
 * partial text is returned.
 */
#include "jit/c_emit.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

#include <cmath>

#include "base/depth_guard.hpp"
#include "base/internal_error.hpp"
#include "base/source_text.hpp"
#include "jit/c_names.hpp"
#include "kernel/children.hpp"
#include "kernel/eval_const.hpp"

namespace quorvane {

std::string CEmitError::message() const {
  switch (kind) {
    case Kind::NoMathEquivalent: return fmt::format("function '{}' has no C math.h equivalent", text);
    case Kind::UnsupportedNode: return fmt::format("expression node not supported in C emission: {}", text);
    case Kind::UnknownSymbol: return fmt::format("symbol '{}' is not listed in the vars/var_names parameter", text);
    case Kind::InvalidName: return fmt::format("'{}' cannot be used as a C name", text);
  }
  // Reached only if kind holds a value outside the enumerators, since each case above returns.
  return text;
}

namespace {

template <class T>
using Result = std::expected<T, CEmitError>;

CEmitError error(CEmitError::Kind k, std::string text) { return CEmitError{k, std::move(text)}; }

// Bounds the recursion of expr and cond together: both raise the same counter, so a chain
// alternating between values and conditions cannot go deeper than this.
constexpr uint32_t kMaxPrintNesting = 2 * kDepthLimit;

// A C double literal for a finite or non-finite value.
std::string c_double(double v) {
  // NaN and the infinities have no literal form in C, so the <math.h> macros stand in for them.
  // The minus sign is parenthesised with its macro to keep it one operand wherever the text is
  // pasted.
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v < 0 ? "(-INFINITY)" : "INFINITY";
  return float_text(v);
}

// A name, a temporary or a number: text that may be repeated freely.
bool is_simple(std::string_view t) {
  // One leading minus is allowed, so "-2.0" counts as simple, while a bare "-" does not. A number
  // with a signed exponent such as "1e+30" fails on the '+' and is treated as a compound text.
  if (!t.empty() && t[0] == '-') t.remove_prefix(1);
  if (t.empty()) return false;
  for (char c : t)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.')) return false;
  return true;
}

// A long call text (not parenthesised, with punctuation) earns a temporary.
bool is_long_call(std::string_view t) {
  // Text starting with '(' is a sum, product, quotient or conditional, which stays inline however
  // long it is. A call such as "sin(x)" is under the length limit and stays inline too, unless its
  // node is shared.
  if (t.size() <= 24 || t[0] == '(') return false;
  for (char c : t)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-')) return true;
  return false;
}

// One-argument functions spelt the same in C as in the expression; call() translates the names
// that differ.
constexpr std::string_view kPlainCalls[] = {"sin",  "cos",  "tan",  "exp",  "log",  "erf",   "asin",
                                            "acos", "atan", "sinh", "cosh", "tanh", "sqrt",  "erfc",
                                            "ceil", "log2", "exp2", "cbrt", "floor", "round", "log10"};

// Holds the state of one emitted function. Temporaries are numbered across successive expr calls,
// so several roots printed by the same object can refer to each other's temporaries.
class CPrinter {
 public:
  CPrinter(const ExprPool& pool, std::span<const ExprId> roots, std::span<const ExprId> vars,
           std::span<const std::string> var_names)
      : pool_(pool) {
    // The two spans must have equal length, which check_names establishes beforehand. If an
    // expression is listed twice, the later name is the one printed.
    for (size_t i = 0; i < vars.size(); ++i) names_.insert_or_assign(vars[i], var_names[i]);
    count_uses(roots);
  }

  Result<std::string> expr(ExprId id) {
    // Both look-ups come before the depth check and before any printing. A listed expression
    // therefore becomes its parameter name even if it is a compound or a kind of node that could
    // not be printed.
    if (auto it = memo_.find(id); it != memo_.end()) return it->second;
    if (auto it = names_.find(id); it != names_.end()) return it->second;
    if (nesting_ >= kMaxPrintNesting) return std::unexpected(error(CEmitError::Kind::UnsupportedNode, "nesting too deep"));
    ++nesting_;
    Result<std::string> t = node_text(id);
    --nesting_;
    if (!t) return t;
    auto uses = uses_.find(id);
    // With sin(x) referenced twice, the first visit emits "double _t0 = sin(x);" and both places
    // read "_t0". A shared symbol or number is already simple and is just repeated, as a temporary
    // would save nothing.
    const bool shared = uses != uses_.end() && uses->second > 1 && !is_simple(*t);
    std::string text = (shared || is_long_call(*t)) ? temporary(std::move(*t)) : std::move(*t);
    // Stored only after the children have been printed, so a temporary's definition refers only to
    // temporaries with lower numbers. temps_block depends on that order.
    memo_.emplace(id, text);
    return text;
  }

  const std::vector<std::string>& temps() const { return temps_; }

 private:
  // How often each node is referenced by the parents and roots that printing
  // reaches; a node referenced twice is computed once.
  void count_uses(std::span<const ExprId> roots) {
    // An explicit stack keeps this pass free of recursion, so a deep expression cannot exhaust the
    // call stack before expr applies its depth limit.
    absl::flat_hash_set<ExprId> seen;
    std::vector<ExprId> stack;
    for (ExprId r : roots) {
      // The count goes up on every reference, but a node is expanded only the first time it is
      // met. In x + x, x gets two uses; in two parents sharing sin(x), sin(x) gets two and its x
      // just one.
      ++uses_[r];
      if (seen.insert(r).second) stack.push_back(r);
    }
    while (!stack.empty()) {
      const ExprId id = stack.back();
      stack.pop_back();
      // A listed expression prints as a parameter, so nothing below it is printed. Counting its
      // children would create temporaries for subexpressions that appear once in the text.
      if (names_.contains(id)) continue;
      for (ExprId c : children(pool_.node(id), Children::All)) {
        ++uses_[c];
        if (seen.insert(c).second) stack.push_back(c);
      }
    }
  }

  std::string temporary(std::string text) {
    std::string name = fmt::format("_t{}", next_temp_++);
    temps_.push_back(fmt::format("    double {} = {};", name, text));
    return name;
  }

  // The text of a node that is written twice in its parent's text.
  std::string repeatable(ExprId id, std::string text) {
    if (is_simple(text)) return text;
    std::string name = temporary(std::move(text));
    // expr has already stored the long text for this node, so the entry must be overwritten;
    // emplace would leave the old text in place.
    memo_.insert_or_assign(id, name);
    return name;
  }

  Result<std::string> node_text(ExprId id) {
    const ExprData& d = pool_.node(id);
    switch (kind_of(d)) {
      case NodeKind::Symbol:
        return std::unexpected(error(CEmitError::Kind::UnknownSymbol, std::get<node::Symbol>(d).name));
      case NodeKind::Integer: {
        const mpz_class& z = std::get<node::Integer>(d).value.inner;
        const double v = integer_to_f64(z);
        // Exact digits: the compiler rounds them as the evaluators do.
        return std::isfinite(v) ? z.get_str() + ".0" : c_double(v);
      }
      case NodeKind::Rational:
      // A rational is converted to a double here and written as one number, not as a division
      // carried out by the C code.
      case NodeKind::Float: return c_double(*number_to_f64(d));
      case NodeKind::Add:
      case NodeKind::Mul: {
        const bool is_add = kind_of(d) == NodeKind::Add;
        const auto& kids = is_add ? std::get<node::Add>(d).children : std::get<node::Mul>(d).children;
        // The outer parentheses let a parent paste this text next to any operator. The spaces
        // around the joining operator also matter: "x + -3.0" stays two tokens where a tight join
        // could form "--".
        std::string out = "(";
        for (size_t i = 0; i < kids.size(); ++i) {
          auto t = expr(kids[i]);
          if (!t) return t;
          if (i) out += is_add ? " + " : " * ";
          out += *t;
        }
        // An empty sum or product still has its value.
        if (kids.empty()) out += is_add ? "0.0" : "1.0";
        return out + ")";
      }
      case NodeKind::Pow: return power(std::get<node::Pow>(d));
      case NodeKind::Func: return call(std::get<node::Func>(d));
      case NodeKind::Piecewise: return piecewise(std::get<node::Piecewise>(d));
      default: return std::unexpected(error(CEmitError::Kind::UnsupportedNode, diagnostic_text(d)));
    }
  }

  Result<std::string> power(const node::Pow& p) {
    auto b = expr(p.base);
    if (!b) return b;
    auto e = expr(p.exp);
    if (!e) return e;
    const auto* n = std::get_if<node::Integer>(&pool_.node(p.exp));
    // The range test must come first, because get_si gives only the low bits of a larger integer,
    // which could then match one of the small cases.
    if (n && n->value.inner.fits_sint_p()) {
      switch (n->value.inner.get_si()) {
        case -1: return "(1.0 / " + *b + ")";
        // The base is printed even when the result ignores it, so x^0 may leave temporaries behind
        // that nothing mentions; temps_block drops them.
        case 0: return std::string("1.0");
        case 1: return *b;
        case 2: {
          // For (x + 1)^2 this defines _t0 as "(x + 1.0)" and returns "(_t0 * _t0)", so the sum is
          // evaluated once. A base that is already a name or number is repeated as it stands.
          std::string r = repeatable(p.base, *b);
          return "(" + r + " * " + r + ")";
        }
        case 3: {
          std::string r = repeatable(p.base, *b);
          return "(" + r + " * " + r + " * " + r + ")";
        }
        default: break;
      }
    }
    return "pow(" + *b + ", " + *e + ")";
  }

  Result<std::string> call(const node::Func& f) {
    std::vector<std::string> a;
    for (ExprId arg : f.args) {
      auto t = expr(arg);
      if (!t) return t;
      a.push_back(std::move(*t));
    }
    const std::string& name = f.name;
    if (a.size() == 2) {
      if (name == "pow") return "pow(" + a[0] + ", " + a[1] + ")";
      if (name == "min") return "fmin(" + a[0] + ", " + a[1] + ")";
      if (name == "max") return "fmax(" + a[0] + ", " + a[1] + ")";
      if (name == "atan2") return "atan2(" + a[0] + ", " + a[1] + ")";
    }
    if (a.size() == 1) {
      for (std::string_view plain : kPlainCalls)
        if (name == plain) return name + "(" + a[0] + ")";
      // C's own abs works on int and would truncate the argument, so the floating-point function
      // is named instead.
      if (name == "abs") return "fabs(" + a[0] + ")";
      if (name == "gamma" || name == "tgamma") return "tgamma(" + a[0] + ")";
      if (name == "sign") {
        std::string r = repeatable(f.args[0], a[0]);
        return "((" + r + ") > 0.0 ? 1.0 : ((" + r + ") < 0.0 ? -1.0 : 0.0))";
      }
    }
    return std::unexpected(error(CEmitError::Kind::NoMathEquivalent, name));
  }

  Result<std::string> piecewise(const node::Piecewise& pw) {
    // Branches are wrapped from the last to the first, which leaves the first one outermost and
    // gives it priority. Branches (c1, v1), (c2, v2) with default d become "((c1) ? (v1) : (((c2)
    // ? (v2) : (d))))". Temporaries made for a branch value are defined ahead of the whole
    // expression, so they are computed whichever branch is chosen.
    auto acc = expr(pw.default_value);
    if (!acc) return acc;
    for (auto it = pw.branches.rbegin(); it != pw.branches.rend(); ++it) {
      auto c = cond(it->first);
      if (!c) return c;
      auto v = expr(it->second);
      if (!v) return v;
      acc = "((" + *c + ") ? (" + *v + ") : (" + *acc + "))";
    }
    return acc;
  }

  Result<std::string> cond(ExprId id) {
    // Conditions are neither memoised nor given temporaries, so a shared condition is written out
    // again at each use. The values it compares go through expr and are still shared.
    const auto* pr = std::get_if<node::Predicate>(&pool_.node(id));
    if (!pr) return std::unexpected(error(CEmitError::Kind::UnsupportedNode, "expected a Predicate node in condition position"));
    if (nesting_ >= kMaxPrintNesting) return std::unexpected(error(CEmitError::Kind::UnsupportedNode, "nesting too deep"));
    ++nesting_;
    Result<std::string> r = cond_text(*pr, id);
    --nesting_;
    return r;
  }

  Result<std::string> cond_text(const node::Predicate& pr, ExprId id) {
    switch (pr.kind) {
      case PredicateKind::True: return std::string("1");
      case PredicateKind::False: return std::string("0");
      case PredicateKind::And:
      case PredicateKind::Or: {
        // Comparisons come back without outer parentheses, which is enough here because C binds
        // them tighter than && and ||. Nested And and Or bring their own parentheses.
        std::string out = "(";
        for (size_t i = 0; i < pr.args.size(); ++i) {
          auto c = cond(pr.args[i]);
          if (!c) return c;
          if (i) out += pr.kind == PredicateKind::And ? " && " : " || ";
          out += *c;
        }
        // And() is true, Or() false, as the evaluators read them.
        if (pr.args.empty()) out += pr.kind == PredicateKind::And ? "1" : "0";
        return out + ")";
      }
      case PredicateKind::Not: {
        if (pr.args.empty()) return std::unexpected(error(CEmitError::Kind::UnsupportedNode, diagnostic_text(pool_.node(id))));
        auto c = cond(pr.args[0]);
        if (!c) return c;
        return "!(" + *c + ")";
      }
      default: break;
    }
    if (pr.args.size() != 2) return std::unexpected(error(CEmitError::Kind::UnsupportedNode, diagnostic_text(pool_.node(id))));
    auto a = expr(pr.args[0]);
    if (!a) return a;
    auto b = expr(pr.args[1]);
    if (!b) return b;
    // Indexed by the enumerator's value, so PredicateKind must start with the six comparisons in
    // exactly this order. Reordering the enum would silently change the emitted operators.
    static constexpr std::string_view kOps[] = {"<", "<=", ">", ">=", "==", "!="};
    return "(" + *a + ") " + std::string(kOps[static_cast<int>(pr.kind)]) + " (" + *b + ")";
  }

  const ExprPool& pool_;
  absl::flat_hash_map<ExprId, std::string> names_;
  absl::flat_hash_map<ExprId, std::string> memo_;
  absl::flat_hash_map<ExprId, uint32_t> uses_;
  std::vector<std::string> temps_;
  uint64_t next_temp_ = 0;
  uint32_t nesting_ = 0;
};

std::optional<CEmitError> check_names(std::span<const ExprId> vars, std::span<const std::string> var_names,
                                      std::string_view fn_name) {
  if (vars.size() != var_names.size()) fatal("emit_c: vars and var_names differ in length");
  // These names are pasted into the text unescaped, so they are checked before anything is
  // printed. Unequal lengths are fatal, while a bad or repeated name is returned as an error
  // naming it.
  if (!is_usable_c_name(fn_name)) return error(CEmitError::Kind::InvalidName, std::string(fn_name));
  absl::flat_hash_set<std::string_view> seen;
  for (const std::string& n : var_names)
    if (!is_usable_c_name(n) || !seen.insert(n).second) return error(CEmitError::Kind::InvalidName, n);
  return std::nullopt;
}

std::string params_text(std::span<const std::string> var_names, bool with_out) {
  std::string out;
  for (const std::string& n : var_names) out += (out.empty() ? "" : ", ") + ("double " + n);
  if (with_out) out += out.empty() ? "double *out" : ", double *out";
  return out;
}

// Whether `text` contains `name` as a whole identifier.
bool mentions(std::string_view text, std::string_view name) {
  // The neighbouring characters are tested so that "_t1" is not found inside "_t10"; the search
  // then resumes one character further on.
  auto ident = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
    const size_t end = at + name.size();
    if ((at == 0 || !ident(text[at - 1])) && (end == text.size() || !ident(text[end]))) return true;
  }
  return false;
}

// The definitions the body needs. A temporary can end up unused (the base of
// x^0, an exponent printed only for sharing); those are left out, so the text
// compiles cleanly under -Wall -Werror.
std::string temps_block(const CPrinter& p, const std::string& body) {
  const auto& temps = p.temps();
  std::vector<bool> used(temps.size(), false);
  std::string needed = body;
  // One backward pass suffices because definitions refer only to earlier temporaries. If the body
  // mentions _t1 and _t1 is "exp(_t0)", keeping _t1 adds its right-hand side to the searched text,
  // and _t0 is then found and kept.
  for (size_t i = temps.size(); i-- > 0;) {
    const std::string_view line = temps[i];
    const size_t name_start = line.find("_t"), name_end = line.find(' ', name_start);
    if (mentions(needed, line.substr(name_start, name_end - name_start))) {
      used[i] = true;
      // Only the part after the name is added, so that a definition does not count as a use of
      // itself.
      needed += line.substr(name_end);
    }
  }
  std::string out;
  for (size_t i = 0; i < temps.size(); ++i)
    if (used[i]) out += temps[i] + "\n";
  return out;
}

}  // namespace

std::expected<std::string, CEmitError> emit_c_expr(const ExprPool& pool, ExprId expr, std::span<const ExprId> vars,
                                                   std::span<const std::string> var_names, std::string_view fn_name) {
  if (auto e = check_names(vars, var_names, fn_name)) return std::unexpected(*e);
  const ExprId roots[] = {expr};
  CPrinter p(pool, roots, vars, var_names);
  // Must run before temps_block, which reads the temporaries that this call creates.
  auto e = p.expr(expr);
  if (!e) return std::unexpected(e.error());
  return fmt::format("double {}({}) {{\n{}    return {};\n}}\n", fn_name, params_text(var_names, false),
                     temps_block(p, *e), *e);
}

std::expected<std::string, CEmitError> emit_c_vec(const ExprPool& pool, std::span<const ExprId> exprs,
                                                  std::span<const ExprId> vars, std::span<const std::string> var_names,
                                                  std::string_view fn_name) {
  if (auto e = check_names(vars, var_names, fn_name)) return std::unexpected(*e);
  // One printer serves all outputs, so a subexpression common to out[0] and out[1] is computed
  // once, and an expression listed twice counts as shared.
  CPrinter p(pool, exprs, vars, var_names);
  std::string outs;
  for (size_t i = 0; i < exprs.size(); ++i) {
    auto t = p.expr(exprs[i]);
    if (!t) return std::unexpected(t.error());
    outs += fmt::format("    out[{}] = {};\n", i, *t);
  }
  return fmt::format("void {}({}) {{\n{}{}}}\n", fn_name, params_text(var_names, true), temps_block(p, outs), outs);
}

}  // namespace quorvane
