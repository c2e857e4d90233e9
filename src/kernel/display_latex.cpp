/*
 * Writes expressions as LaTeX math. latex_print runs a LatexPrinter, whose inherited loop pops
 * nodes and calls back into product, power and call for the layouts peculiar to LaTeX. Those
 * methods do not recurse: they queue texts and child nodes in reading order, and the loop expands
 * the children later. Symbol and function names are mapped to commands or escaped by the free
 * helpers before they are queued.
 */
#include "kernel/display.hpp"

#include <array>
#include <cctype>

#include "kernel/display_impl.hpp"

namespace quorvane {

namespace display_detail {

// Matches the whole name, case included. The empty result tells callers to treat the name as
// ordinary text, which is also how "omicron" ends up printed as plain letters.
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
      // A backslash in front would not give these three characters literally: in LaTeX `\\` is a
      // line break and `\^` and `\~` are accents. They are spelled with text commands instead.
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

// The rules run from most to least specific: a whole Greek name, then a split at the first
// underscore, then trailing digits. So "alpha_1" gives {\alpha}_{1}, "a_b_c" gives {a}_{b\_c} with
// the later underscore escaped, and "x12" gives {x}_{12}.
std::string latex_symbol(std::string_view name) {
  if (auto g = latex_greek(name)) return *g;
  if (size_t u = name.find('_'); u != std::string_view::npos)
    return "{" + greek_or_escaped(name.substr(0, u)) + "}_{" + latex_escape(name.substr(u + 1)) + "}";
  size_t letters = 0;
  while (letters < name.size() && ascii_alpha(name[letters])) ++letters;
  size_t digits = letters;
  while (digits < name.size() && ascii_digit(name[digits])) ++digits;
  // The digits must run to the end of the name: "x2y" stops at digits = 2 with size 3, so it is
  // written whole, without a subscript.
  if (letters > 0 && digits > letters && digits == name.size())
    return "{" + greek_or_escaped(name.substr(0, letters)) + "}_{" + std::string(name.substr(letters)) + "}";
  return latex_escape(name);
}

}  // namespace display_detail

namespace {

using namespace display_detail;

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
  // Names outside the table are set upright as operators, and escaped since they may hold
  // characters special to TeX.
  return "\\operatorname{" + latex_escape(name) + "}";
}

class LatexPrinter : public TypesetPrinter<LatexPrinter> {
 public:
  using TypesetPrinter::TypesetPrinter;

  // Some tokens only balance in pairs: root_sum_open leaves a brace open that root_sum_close
  // shuts, and otherwise ends the cases environment begun by cases_open. The relations are indexed
  // by the numeric value of PredicateKind, so their order must follow that enum.
  static constexpr Tokens kTokens{
      .open = "\\left(", .close = "\\right)",
      .forall = "\\forall ", .exists = "\\exists ", .binder_dot = " \\, . \\, ",
      .big_o_open = "\\mathcal{O}\\!\\left(", .big_o_close = "\\right)",
      .root_sum_open = "\\sum_{", .root_sum_colon = " \\, : \\, ", .root_sum_close = " = 0} ",
      .cases_open = "\\begin{cases} ", .branch_if = " & \\text{if } ", .branch_end = " \\\\ ",
      .otherwise = " & \\text{otherwise} \\end{cases}",
      .top = "\\top", .bottom = "\\bot", .negation = "\\lnot ",
      .relations = {" < ", " \\le ", " > ", " \\ge ", " = ", " \\ne ", " \\land ", " \\lor "},
  };

  static std::string symbol(std::string_view name) { return latex_symbol(name); }
  static std::string fraction(const mpz_class& n, const mpz_class& d) { return frac(n, d); }

  // Expects the sign to have been written or dropped by the caller. Factors with a negative
  // integer exponent go below the bar with the exponent negated, the rest stay above in their
  // order. For 3·x·y^-2 the pieces are "\frac{", "3", " ", x, "}{", "{", y, "}^{2}", "}", which
  // reads \frac{3 x}{{y}^{2}}.
  void product(const ProductCoefficient& pc) {
    std::vector<ExprId> nums, dens;
    for (ExprId f : pc.symbolic) (denominator_exponent(pool_, f) ? dens : nums).push_back(f);
    bool coef = !pc.is_one();
    if (!dens.empty()) text("\\frac{");
    // With neither a coefficient nor a factor above the bar, as in 1/(x y), the numerator would
    // otherwise be empty.
    if (!coef && nums.empty()) text("1");
    if (coef) owned(pc.text);
    for (size_t i = 0; i < nums.size(); ++i) {
      if (coef || i) {
        text(" ");
        // A negative number after the first factor would read as a subtraction.
        if (is_negative_number(pool_, nums[i])) {
          wrapped(nums[i], true, kTokens.open, kTokens.close);
          continue;
        }
      }
      factor(nums[i]);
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
        // The subtraction is unsigned because negating the smallest int64 as a signed value would
        // overflow; here it yields 2^63 correctly, and -3 yields 3.
        owned("}^{" + std::to_string(uint64_t(0) - uint64_t(k)) + "}");
      }
    }
    text("}");
  }

  // Tries a root, then a reciprocal, then a superscript. An exponent of 1/3 gives \sqrt[3]{x},
  // while 2/3 has numerator 2 and is written as a superscript. The base is queued before the
  // exponent in each superscript form.
  void power(const node::Pow& p) {
    if (const auto* r = std::get_if<node::Rational>(&pool_.node(p.exp))) {
      const mpq_class& q = r->value.inner;
      // The size check must come before get_si, which cannot represent a larger denominator; such
      // an exponent is left to the superscript form.
      if (q.get_num() == 1 && q.get_den().fits_slong_p()) {
        long d = q.get_den().get_si();
        if (d == 2)
          text("\\sqrt{");
        else
          owned("\\sqrt[" + std::to_string(d) + "]{");
        base(p.base);
        text("}");
        return;
      }
    }
    // Only -1 becomes a fraction here; a power standing alone with exponent -2 prints as x^{-2}.
    // Inside a product, product() lays out such factors itself and does not come through this
    // method.
    if (auto m = integer_node_i64(pool_, p.exp); m && *m == -1) {
      text("\\frac{1}{");
      base(p.base);
      text("}");
      return;
    }
    // e^x as a base is braced: a second superscript on it would be a double superscript.
    const auto* f = std::get_if<node::Func>(&pool_.node(p.base));
    if (f && f->name == "exp" && !f->args.empty()) {
      text("{");
      node(p.base);
      text("}");
    } else {
      base(p.base);
    }
    text("^");
    script(p.exp);
  }

  void call(const node::Func& f) {
    const std::string& name = f.name;
    const auto& a = f.args;
    if (is_gamma_of_one_half(pool_, f)) {
      text("\\sqrt{\\pi}");
      return;
    }
    // Every special form below reads a[0], so a call without arguments goes straight to the
    // generic form and prints empty parentheses.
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
      if (name == "EllipticK") return enclosed("K\\!\\left(", {a[0]}, {});
      if (name == "EllipticE" && a.size() == 1) return enclosed("E\\!\\left(", {a[0]}, {});
      // The list is neither empty nor of length one at this point, so a[1] exists. The other
      // multi-argument forms check their length and otherwise fall through to the generic call.
      // The \middle bar is valid only between the \left in the head and the \right that enclosed()
      // adds.
      if (name == "EllipticE") return enclosed("E\\!\\left(", {a[0], a[1]}, {"\\,\\middle|\\,"});
      if (name == "EllipticF" && a.size() >= 2) return enclosed("F\\!\\left(", {a[0], a[1]}, {"\\,\\middle|\\,"});
      if (name == "EllipticPi" && a.size() >= 3)
        return enclosed("\\Pi\\!\\left(", {a[0], a[1], a[2]}, {";", "\\,\\middle|\\,"});
    }
    // The head is built on the fly, so it goes through owned(), which keeps the string until it is
    // written; text() stores only a view.
    owned(latex_head(name) + "\\!\\left(");
    joined(a, ", ");
    text("\\right)");
  }

 private:
  void base(ExprId b) { wrapped(b, power_base_needs_wrap(pool_, b), kTokens.open, kTokens.close); }

  // A one-byte text is written bare after "^", anything else in braces.
  void script(ExprId id) {
    auto chain = chain_text(pool_, id, ChainStyle::Latex);
    // TeX applies "^" to a single token, so 12 written bare would raise only the 1. The size is in
    // bytes: "2" gives ^2, while "12" and "\pi" are longer and get braces, as does an exponent for
    // which chain_text returns nothing.
    if (chain && chain->size() == 1) {
      owned(std::move(*chain));
      return;
    }
    text("{");
    node(id);
    text("}");
  }

  // Needs at least one separator fewer than there are arguments, since one is consumed before each
  // argument after the first. The head and separators must be literals: text() may keep views of
  // them after this call returns.
  void enclosed(const char* head, std::initializer_list<ExprId> args, std::initializer_list<const char*> seps) {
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
};

}  // namespace

// Each call builds a new printer, so cached product coefficients last for one print only.
bool latex_print(const ExprPool& pool, ExprId id, TextSink& sink) { return LatexPrinter(pool, sink).run(id); }

std::string latex_text(const ExprPool& pool, ExprId id) { return display_detail::bounded_text(latex_print, pool, id); }

std::vector<std::string> latex_texts(const ExprPool& pool, std::span<const ExprId> ids) {
  return display_detail::bounded_texts(latex_print, pool, ids);
}

}  // namespace quorvane
