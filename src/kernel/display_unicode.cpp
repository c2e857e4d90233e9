/*
 * Prints expressions for people, with Greek letters, superscripts, radicals and fraction
 * characters. Helper functions map names, digits and fractions to characters, and UnicodePrinter
 * supplies these and its tokens to the shared TypesetPrinter. Its product(), power() and call()
 * choose the notation, while base() decides on parentheses wherever an exponent or radical is
 * attached. Output goes through a sink, and the string functions at the end reuse the bounded
 * printing of the plain text.
 */
#include "kernel/display.hpp"

#include <array>

#include "kernel/display_impl.hpp"

namespace quorvane {

namespace display_detail {

// Only a whole name is replaced: "alpha" becomes α, while "alpha_1" is returned unchanged. Both
// "lambda" and "lamda" give λ.
std::string unicode_symbol(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 49> kGreek{{
      {"alpha", "\u03b1"}, {"beta", "\u03b2"},    {"gamma", "\u03b3"},   {"delta", "\u03b4"},
      {"epsilon", "\u03b5"}, {"zeta", "\u03b6"},  {"eta", "\u03b7"},     {"theta", "\u03b8"},
      {"iota", "\u03b9"},  {"kappa", "\u03ba"},   {"lambda", "\u03bb"},  {"mu", "\u03bc"},
      {"nu", "\u03bd"},    {"xi", "\u03be"},      {"pi", "\u03c0"},      {"rho", "\u03c1"},
      {"sigma", "\u03c3"}, {"tau", "\u03c4"},     {"upsilon", "\u03c5"}, {"phi", "\u03c6"},
      {"chi", "\u03c7"},   {"psi", "\u03c8"},     {"omega", "\u03c9"},   {"lamda", "\u03bb"},
      {"Alpha", "\u0391"}, {"Beta", "\u0392"},    {"Gamma", "\u0393"},   {"Delta", "\u0394"},
      {"Epsilon", "\u0395"}, {"Zeta", "\u0396"},  {"Eta", "\u0397"},     {"Theta", "\u0398"},
      {"Iota", "\u0399"},  {"Kappa", "\u039a"},   {"Lambda", "\u039b"},  {"Mu", "\u039c"},
      {"Nu", "\u039d"},    {"Xi", "\u039e"},      {"Pi", "\u03a0"},      {"Rho", "\u03a1"},
      {"Sigma", "\u03a3"}, {"Tau", "\u03a4"},     {"Upsilon", "\u03a5"}, {"Phi", "\u03a6"},
      {"Chi", "\u03a7"},   {"Psi", "\u03a8"},     {"Omega", "\u03a9"},   {"inf", "\u221e"},
      {"oo", "\u221e"},
  }};
  // A new table entry shorter than 2 or longer than 7 bytes would never be found unless these
  // bounds change with it.
  if (name.size() >= 2 && name.size() <= 7)  // the lengths of the table's names
    for (const auto& [k, v] : kGreek)
      if (k == name) return std::string(v);
  return std::string(name);
}

// "-12" becomes "⁻¹²", while "2.5" and "x" give none because one character has no superscript
// here. Callers that pass the output of std::to_string on an integer can therefore dereference the
// result directly.
std::optional<std::string> superscript_digits(std::string_view text) {
  static constexpr std::array<std::string_view, 10> kDigits{"\u2070", "\u00b9", "\u00b2", "\u00b3", "\u2074",
                                                            "\u2075", "\u2076", "\u2077", "\u2078", "\u2079"};
  std::string out;
  for (char c : text) {
    if (c >= '0' && c <= '9') out += kDigits[c - '0'];
    else if (c == '+') out += "\u207a";
    else if (c == '-') out += "\u207b";
    else return std::nullopt;
  }
  return out;
}

// Matches numerator and denominator exactly without reducing them: 3/4 gives "¾", while 2/7 and
// 6/8 are written with a slash.
std::string unicode_fraction(const mpz_class& n, const mpz_class& d) {
  struct Vulgar { int n, d; const char* text; };
  static constexpr Vulgar kVulgar[] = {
      {1, 2, "\u00bd"}, {1, 3, "\u2153"}, {1, 4, "\u00bc"}, {1, 5, "\u2155"}, {1, 6, "\u2159"},
      {1, 7, "\u2150"}, {1, 8, "\u215b"}, {1, 9, "\u2151"}, {1, 10, "\u2152"}, {2, 3, "\u2154"},
      {2, 5, "\u2156"}, {3, 4, "\u00be"}, {3, 5, "\u2157"}, {3, 8, "\u215c"}, {4, 5, "\u2158"},
      {5, 6, "\u215a"}, {5, 8, "\u215d"}, {7, 8, "\u215e"}};
  for (const Vulgar& v : kVulgar)
    if (n == v.n && d == v.d) return v.text;
  return n.get_str() + "/" + d.get_str();
}

}  // namespace display_detail

namespace {

using namespace display_detail;

// A null result means the stored name is itself the head, and call() then prints it unchanged.
const char* unicode_head(std::string_view name) {
  static constexpr std::pair<std::string_view, const char*> kHeads[] = {
      {"log", "ln"},      {"asin", "arcsin"}, {"acos", "arccos"},        {"atan", "arctan"},
      {"gamma", "\u0393"}, {"digamma", "\u03c8"}, {"trigamma", "\u03c8\u2081"}, {"dilog", "Li\u2082"},
      {"bessel_j0", "J\u2080"}, {"bessel_j1", "J\u2081"}, {"lambert_w", "W"}, {"fresnels", "S"},
      {"fresnelc", "C"}};
  for (const auto& [k, v] : kHeads)
    if (k == name) return v;
  return nullptr;
}

bool is_call_of(const ExprPool& pool, ExprId id, std::string_view name) {
  const auto* f = std::get_if<node::Func>(&pool.node(id));
  return f && f->name == name;
}

class UnicodePrinter : public TypesetPrinter<UnicodePrinter> {
 public:
  using TypesetPrinter::TypesetPrinter;

  // The relations are listed in the same order as the first eight texts of predicate_kind_text(),
  // here with the blanks around them included.
  static constexpr Tokens kTokens{
      .open = "(", .close = ")",
      .forall = "\u2200", .exists = "\u2203", .binder_dot = ".",
      .big_o_open = "O(", .big_o_close = ")",
      .root_sum_open = "\u2211_{", .root_sum_colon = ":", .root_sum_close = "=0} ",
      .cases_open = "{ ", .branch_if = "  if ", .branch_end = "\n  ", .otherwise = "  otherwise",
      .top = "\u22a4", .bottom = "\u22a5", .negation = "\u00ac",
      .relations = {" < ", " \u2264 ", " > ", " \u2265 ", " = ", " \u2260 ", " \u2227 ", " \u2228 "},
  };

  static std::string symbol(std::string_view name) { return unicode_symbol(name); }
  static std::string fraction(const mpz_class& n, const mpz_class& d) { return unicode_fraction(n, d); }

  // Does not look at pc.sign, so a minus has to be written by the caller. The factors x, y^-1 and
  // z^-2 give "(x)/(y·z²)"; with a single denominator the parentheses go away, as in "x/y".
  void product(const ProductCoefficient& pc) {
    std::vector<ExprId> nums, dens;
    for (ExprId f : pc.symbolic) (denominator_exponent(pool_, f) ? dens : nums).push_back(f);
    bool coef = !pc.is_one();
    // Two or more denominators need the group, since in "x/y·z" the z would read as part of the
    // numerator.
    bool grouped = dens.size() >= 2;
    if (grouped) text("(");
    // Gives the fraction a numerator when nothing stands above the bar, so y^-1 alone prints as
    // "1/y".
    if (!coef && nums.empty()) text("1");
    if (coef) owned(pc.text);
    for (size_t i = 0; i < nums.size(); ++i) {
      if (coef || i) text("\u00b7");
      factor(nums[i]);
    }
    if (dens.empty()) return;
    text(grouped ? ")/(" : "/");
    for (size_t i = 0; i < dens.size(); ++i) {
      if (i) text("\u00b7");
      const auto& p = std::get<node::Pow>(pool_.node(dens[i]));
      base(p.base);
      // The magnitude of a negative int64 fits in uint64 (INT64_MIN included).
      uint64_t mag = uint64_t(0) - uint64_t(*denominator_exponent(pool_, dens[i]));
      // The exponent is written as a magnitude because the slash already expresses the minus sign;
      // for y^-1 nothing is left to write.
      if (mag != 1) owned(*superscript_digits(std::to_string(mag)));
    }
    if (grouped) text(")");
  }

  void power(const node::Pow& p) {
    if (const auto* r = std::get_if<node::Rational>(&pool_.node(p.exp))) {
      const mpq_class& q = r->value.inner;
      // Only exponents of the form 1/d become radicals: 1/3 gives "∛" and 1/5 gives "⁵√". An
      // exponent of 2/3 or -1/2 falls through to the "^(" form. The size test must come before
      // get_si(), which cannot represent a larger denominator.
      if (q.get_num() == 1 && q.get_den().fits_slong_p()) {
        long d = q.get_den().get_si();
        if (d == 2) text("\u221a");
        else if (d == 3) text("\u221b");
        else if (d == 4) text("\u221c");
        else owned(*superscript_digits(std::to_string(d)) + "\u221a");
        base(p.base);
        return;
      }
    }
    base(p.base);
    // An exponent of 1 leaves just the base, a rule chain_text() relies on in its Unicode style.
    // Integers outside int64 take the "^(" form below.
    if (auto m = integer_node_i64(pool_, p.exp)) {
      if (*m != 1) owned(*superscript_digits(std::to_string(*m)));
      return;
    }
    text("^(");
    node(p.exp);
    text(")");
  }

  void call(const node::Func& f) {
    const std::string& name = f.name;
    // Has to be tested before the head lookup, which would otherwise write this call with "Γ".
    if (is_gamma_of_one_half(pool_, f)) {
      text("\u221a\u03c0");
      return;
    }
    // The special notations below read the first argument, so a call without arguments goes on to
    // the general form and prints as name and empty parentheses.
    if (!f.args.empty()) {
      ExprId a = f.args[0];
      if (name == "abs") {
        text("|");
        node(a);
        text("|");
        return;
      }
      if (name == "exp") {
        // Decides on the notation before anything is written. An argument of -3 yields the chain
        // "-3" and prints "e⁻³"; for -x the chain exists but x has no superscript, so the result
        // is "e^(-x)".
        auto chain = chain_text(pool_, a, ChainStyle::Unicode);
        if (auto sup = chain ? superscript_digits(*chain) : std::nullopt) {
          owned("e" + *sup);
          return;
        }
        text("e^(");
        node(a);
        text(")");
        return;
      }
      if (name == "sqrt") {
        text("\u221a");
        base(a);
        return;
      }
      if (name == "ceil" || name == "floor") {
        bool ceil = name == "ceil";
        text(ceil ? "\u2308" : "\u230a");
        node(a);
        text(ceil ? "\u2309" : "\u230b");
        return;
      }
    }
    const char* head = unicode_head(name);
    text(head ? std::string_view(head) : std::string_view(name));
    text("(");
    joined(f.args, ", ");
    text(")");
  }

 private:
  // What a superscript or a radical applies to is grouped unless it reads as one
  // piece: sums, products and powers (a power of a power), negative numbers,
  // fractions, and calls written as powers or radicals themselves (e^x, √x).
  void base(ExprId b) {
    // Fractions and calls have atom precedence, so power_base_needs_wrap() lets them pass and they
    // are tested here. The square of sqrt(x) thus prints as "(√x)²", not "√x²", while ln(x)² needs
    // no extra group.
    bool wrap = power_base_needs_wrap(pool_, b) || pool_.kind(b) == NodeKind::Rational ||
                is_call_of(pool_, b, "exp") || is_call_of(pool_, b, "sqrt");
    wrapped(b, wrap, "(", ")");
  }
};

}  // namespace

// A new printer is built for each call, so no pending pieces carry over from one expression to the
// next.
bool unicode_print(const ExprPool& pool, ExprId id, TextSink& sink) { return UnicodePrinter(pool, sink).run(id); }

std::string unicode_text(const ExprPool& pool, ExprId id) { return display_detail::bounded_text(unicode_print, pool, id); }

std::vector<std::string> unicode_texts(const ExprPool& pool, std::span<const ExprId> ids) {
  return display_detail::bounded_texts(unicode_print, pool, ids);
}

}  // namespace quorvane
