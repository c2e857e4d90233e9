#include "kernel/display_latex.hpp"

#include <array>
#include <cctype>

#include "kernel/display_unicode_stack.hpp"

namespace quorvane {

std::optional<std::string> latex_greek(std::string_view name) {
  static constexpr std::array<std::string_view, 23> kLower{
      "alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta",   "theta", "iota", "kappa", "lambda", "mu",
      "nu",    "xi",   "pi",    "rho",   "sigma",   "tau",  "upsilon", "phi", "chi",  "psi",   "omega"};
  // Capital Greek letters that look like Latin ones have no command: write the Latin letter upright.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 23> kUpper{{
      {"Alpha", "\\mathrm{A}"}, {"Beta", "\\mathrm{B}"},  {"Gamma", "\\Gamma"},     {"Delta", "\\Delta"},
      {"Epsilon", "\\mathrm{E}"}, {"Zeta", "\\mathrm{Z}"}, {"Eta", "\\mathrm{H}"},  {"Theta", "\\Theta"},
      {"Iota", "\\mathrm{I}"},  {"Kappa", "\\mathrm{K}"}, {"Lambda", "\\Lambda"},   {"Mu", "\\mathrm{M}"},
      {"Nu", "\\mathrm{N}"},    {"Xi", "\\Xi"},           {"Pi", "\\Pi"},           {"Rho", "\\mathrm{P}"},
      {"Sigma", "\\Sigma"},     {"Tau", "\\mathrm{T}"},   {"Upsilon", "\\Upsilon"}, {"Phi", "\\Phi"},
      {"Chi", "\\mathrm{X}"},   {"Psi", "\\Psi"},         {"Omega", "\\Omega"},
  }};
  for (std::string_view g : kLower)
    if (g == name) return "\\" + std::string(g);
  for (const auto& [k, v] : kUpper)
    if (k == name) return std::string(v);
  if (name == "lamda") return "\\lambda";
  if (name == "inf" || name == "oo") return "\\infty";
  return std::nullopt;
}

std::string latex_escape(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    switch (c) {
      case '_': case '$': case '#': case '%': case '&': case '{': case '}':
        out += '\\';
        out += c;
        break;
      case '\\': out += "\\text{\\textbackslash}"; break;
      case '^': out += "\\text{\\textasciicircum}"; break;
      case '~': out += "\\text{\\textasciitilde}"; break;
      default: out += c;
    }
  }
  return out;
}

namespace {

std::string greek_or_escaped(std::string_view s) {
  auto g = latex_greek(s);
  return g ? *g : latex_escape(s);
}

bool ascii_alpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string latex_symbol(std::string_view name) {
  if (auto g = latex_greek(name)) return *g;
  if (size_t u = name.find('_'); u != std::string_view::npos)
    return "{" + greek_or_escaped(name.substr(0, u)) + "}_{" + latex_escape(name.substr(u + 1)) + "}";
  size_t letters = 0;
  while (letters < name.size() && ascii_alpha(name[letters])) ++letters;
  size_t digits = letters;
  while (digits < name.size() && ascii_digit(name[digits])) ++digits;
  if (letters > 0 && digits > letters && digits == name.size())
    return "{" + greek_or_escaped(name.substr(0, letters)) + "}_{" + std::string(name.substr(letters)) + "}";
  return latex_escape(name);
}

namespace {

using display_detail::StackPrinter;

std::string frac(const mpz_class& n, const mpz_class& d) {
  return "\\frac{" + n.get_str() + "}{" + d.get_str() + "}";
}

std::string latex_head(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kHeads[] = {
      {"sin", "\\sin"}, {"cos", "\\cos"}, {"tan", "\\tan"}, {"sinh", "\\sinh"}, {"cosh", "\\cosh"},
      {"tanh", "\\tanh"}, {"log", "\\ln"}, {"asin", "\\arcsin"}, {"acos", "\\arccos"}, {"atan", "\\arctan"},
      {"asinh", "\\operatorname{arsinh}"}, {"acosh", "\\operatorname{arcosh}"},
      {"atanh", "\\operatorname{artanh}"}, {"gamma", "\\Gamma"}, {"digamma", "\\psi"},
      {"trigamma", "\\psi_1"}, {"bessel_j0", "J_0"}, {"bessel_j1", "J_1"}, {"dilog", "\\operatorname{Li}_2"},
      {"lambert_w", "W"}, {"fresnels", "S"}, {"fresnelc", "C"}};
  for (const auto& [k, v] : kHeads)
    if (k == name) return std::string(v);
  return "\\operatorname{" + latex_escape(name) + "}";
}

const char* latex_operator(PredicateKind k) {
  switch (k) {
    case PredicateKind::Lt: return " < ";
    case PredicateKind::Le: return " \\le ";
    case PredicateKind::Gt: return " > ";
    case PredicateKind::Ge: return " \\ge ";
    case PredicateKind::Eq: return " = ";
    case PredicateKind::Ne: return " \\ne ";
    case PredicateKind::And: return " \\land ";
    case PredicateKind::Or: return " \\lor ";
    default: return " ";
  }
}

class LatexPrinter : public StackPrinter<LatexPrinter> {
 public:
  using StackPrinter::StackPrinter;

  void expand_node(ExprId id) {
    const ExprData& n = pool_.node(id);
    switch (kind_of(n)) {
      case NodeKind::Symbol: text(latex_symbol(std::get<node::Symbol>(n).name)); return;
      case NodeKind::Integer: text(std::get<node::Integer>(n).value.decimal()); return;
      case NodeKind::Rational: {
        const mpq_class& q = std::get<node::Rational>(n).value.inner;
        text((sgn(q) < 0 ? "-" : "") + frac(abs(q.get_num()), q.get_den()));
        return;
      }
      case NodeKind::Float: text(float_decimal_text(std::get<node::Float>(n).value.inner.get())); return;
      case NodeKind::Add: {
        const auto& kids = std::get<node::Add>(n).children;
        for (size_t i = 0; i < kids.size(); ++i) {
          bool neg = term_sign(pool_, kids[i]) < 0;
          if (i == 0) text(neg ? "-" : "");
          else text(neg ? " - " : " + ");
          term(kids[i]);
        }
        return;
      }
      case NodeKind::Mul: {
        ProductCoefficient pc = product_coefficient(pool_, std::get<node::Mul>(n).children);
        if (pc.sign < 0) text("-");
        product(pc);
        return;
      }
      case NodeKind::Pow: power(std::get<node::Pow>(n)); return;
      case NodeKind::Func: func(std::get<node::Func>(n)); return;
      case NodeKind::Piecewise: {
        const auto& pw = std::get<node::Piecewise>(n);
        text("\\begin{cases} ");
        for (const auto& [cond, value] : pw.branches) {
          node(value);
          text(" & \\text{if } ");
          node(cond);
          text(" \\\\ ");
        }
        node(pw.default_value);
        text(" & \\text{otherwise} \\end{cases}");
        return;
      }
      case NodeKind::Predicate: predicate(std::get<node::Predicate>(n)); return;
      case NodeKind::Forall:
        text("\\forall ");
        node(std::get<node::Forall>(n).var);
        text(" \\, . \\, ");
        node(std::get<node::Forall>(n).body);
        return;
      case NodeKind::Exists:
        text("\\exists ");
        node(std::get<node::Exists>(n).var);
        text(" \\, . \\, ");
        node(std::get<node::Exists>(n).body);
        return;
      case NodeKind::BigO:
        text("\\mathcal{O}\\!\\left(");
        node(std::get<node::BigO>(n).arg);
        text("\\right)");
        return;
      case NodeKind::RootSum: {
        const auto& r = std::get<node::RootSum>(n);
        text("\\sum_{");
        node(r.var);
        text(" \\, : \\, ");
        node(r.poly);
        text(" = 0} ");
        node(r.body);
        return;
      }
    }
  }

  void expand_term(ExprId id) {
    const ExprData& n = pool_.node(id);
    if (const auto* i = std::get_if<node::Integer>(&n)) {
      text(mpz_class(abs(i->value.inner)).get_str());
    } else if (const auto* r = std::get_if<node::Rational>(&n)) {
      text(frac(abs(r->value.inner.get_num()), r->value.inner.get_den()));
    } else if (const auto* m = std::get_if<node::Mul>(&n)) {
      product(product_coefficient(pool_, m->children));
    } else {
      node(id);
    }
  }

 private:
  void base(ExprId b) { maybe_wrapped(b, power_base_needs_wrap(pool_, b), "\\left(", "\\right)"); }

  // A one-byte text is written bare after "^", anything else in braces.
  void script(ExprId id) {
    auto chain = chain_text(pool_, id, ChainStyle::Latex);
    if (chain && chain->size() == 1) {
      text(*chain);
      return;
    }
    text("{");
    node(id);
    text("}");
  }

  void product(const ProductCoefficient& pc) {
    std::vector<ExprId> nums, dens;
    for (ExprId f : pc.symbolic) (denominator_exponent(pool_, f) ? dens : nums).push_back(f);
    bool coef = !pc.is_one();
    if (!dens.empty()) text("\\frac{");
    if (!coef && nums.empty()) text("1");
    if (coef) text(pc.den != 1 ? frac(pc.num, pc.den) : pc.num.get_str());
    for (size_t i = 0; i < nums.size(); ++i) {
      if (coef || i) text(" ");
      maybe_wrapped(nums[i], display_precedence(pool_.kind(nums[i])) < kPrecProduct, "\\left(", "\\right)");
    }
    if (dens.empty()) return;
    text("}{");
    for (size_t i = 0; i < dens.size(); ++i) {
      if (i) text(" ");
      const auto& p = std::get<node::Pow>(pool_.node(dens[i]));
      int64_t k = *denominator_exponent(pool_, dens[i]);
      if (k == -1) {
        base(p.base);
      } else {
        text("{");
        base(p.base);
        text("}^{" + std::to_string(uint64_t(0) - uint64_t(k)) + "}");
      }
    }
    text("}");
  }

  void power(const node::Pow& p) {
    if (const auto* r = std::get_if<node::Rational>(&pool_.node(p.exp))) {
      const mpq_class& q = r->value.inner;
      if (q.get_num() == 1 && q.get_den().fits_slong_p()) {
        long d = q.get_den().get_si();
        text(d == 2 ? std::string("\\sqrt{") : "\\sqrt[" + std::to_string(d) + "]{");
        base(p.base);
        text("}");
        return;
      }
    }
    if (auto m = integer_node_i64(pool_, p.exp); m && *m == -1) {
      text("\\frac{1}{");
      base(p.base);
      text("}");
      return;
    }
    base(p.base);
    text("^");
    script(p.exp);
  }

  void call(const char* head, std::initializer_list<ExprId> args, std::initializer_list<const char*> seps) {
    text(head);
    auto sep = seps.begin();
    bool first = true;
    for (ExprId a : args) {
      if (!first) text(*sep++);
      first = false;
      node(a);
    }
    text("\\right)");
  }

  void func(const node::Func& f) {
    const std::string& name = f.name;
    const auto& a = f.args;
    if (!a.empty()) {
      if (name == "exp") {
        text("e^");
        script(a[0]);
        return;
      }
      static constexpr std::array<std::array<const char*, 3>, 4> kEnclosing{{{"sqrt", "\\sqrt{", "}"},
                                                                              {"abs", "\\left|", "\\right|"},
                                                                              {"ceil", "\\lceil ", " \\rceil"},
                                                                              {"floor", "\\lfloor ", " \\rfloor"}}};
      for (const auto& [form, open, close] : kEnclosing)
        if (name == form) {
          text(open);
          node(a[0]);
          text(close);
          return;
        }
      if (name == "EllipticK") return call("K\\!\\left(", {a[0]}, {});
      if (name == "EllipticE" && a.size() == 1) return call("E\\!\\left(", {a[0]}, {});
      if (name == "EllipticE") return call("E\\!\\left(", {a[0], a[1]}, {"\\,\\middle|\\,"});
      if (name == "EllipticF" && a.size() >= 2) return call("F\\!\\left(", {a[0], a[1]}, {"\\,\\middle|\\,"});
      if (name == "EllipticPi" && a.size() >= 3)
        return call("\\Pi\\!\\left(", {a[0], a[1], a[2]}, {";", "\\,\\middle|\\,"});
    }
    text(latex_head(name) + "\\!\\left(");
    joined(a, ", ");
    text("\\right)");
  }

  void predicate(const node::Predicate& p) {
    switch (p.kind) {
      case PredicateKind::True: text("\\top"); return;
      case PredicateKind::False: text("\\bot"); return;
      case PredicateKind::Not:
        text("\\lnot ");
        if (!p.args.empty()) node(p.args[0]);
        return;
      default: joined(p.args, latex_operator(p.kind));
    }
  }
};

}  // namespace

bool latex_print(const ExprPool& pool, ExprId id, TextSink& sink) { return LatexPrinter(pool, sink).run(id); }

Rendering latex_print(const ExprPool& pool, ExprId id) {
  PrintFn print = latex_print;
  return Rendering{bounded_text(print, pool, id), display_precedence(pool.kind(id))};
}

std::string display_latex(const ExprPool& pool, ExprId id) { return latex_print(pool, id).text; }

std::vector<std::string> latex_texts(const ExprPool& pool, std::span<const ExprId> ids) {
  PrintFn print = latex_print;
  return bounded_texts(print, pool, ids);
}

}  // namespace quorvane
