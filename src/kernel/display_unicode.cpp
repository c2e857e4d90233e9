#include "kernel/display_unicode.hpp"

#include <array>
#include <unordered_map>

#include "kernel/display_latex.hpp"
#include "kernel/display_unicode_stack.hpp"

namespace quorvane {

int32_t display_precedence(NodeKind k) {
  switch (k) {
    case NodeKind::Add:
    case NodeKind::Predicate: return kPrecSum;
    case NodeKind::Mul: return kPrecProduct;
    case NodeKind::Pow: return kPrecPower;
    default: return kPrecAtom;
  }
}

ProductCoefficient product_coefficient(const ExprPool& pool, std::span<const ExprId> factors) {
  ProductCoefficient pc{1, 1, 1, {}};
  for (ExprId f : factors) {
    const ExprData& n = pool.node(f);
    if (const auto* i = std::get_if<node::Integer>(&n)) {
      pc.num *= i->value.inner;
    } else if (const auto* r = std::get_if<node::Rational>(&n)) {
      pc.num *= r->value.inner.get_num();
      pc.den *= r->value.inner.get_den();
    } else {
      pc.symbolic.push_back(f);
    }
  }
  if (sgn(pc.num) < 0) {
    pc.num = -pc.num;
    pc.sign = -pc.sign;
  }
  if (sgn(pc.den) < 0) {
    pc.den = -pc.den;
    pc.sign = -pc.sign;
  }
  return pc;
}

int32_t term_sign(const ExprPool& pool, ExprId id) {
  const ExprData& n = pool.node(id);
  if (const auto* i = std::get_if<node::Integer>(&n)) return sgn(i->value.inner) < 0 ? -1 : 1;
  if (const auto* r = std::get_if<node::Rational>(&n)) return sgn(r->value.inner) < 0 ? -1 : 1;
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    // Only the signs of the numeric factors matter; no need to multiply them out.
    int32_t s = 1;
    for (ExprId f : m->children) {
      const ExprData& fn = pool.node(f);
      if (const auto* i = std::get_if<node::Integer>(&fn)) {
        if (sgn(i->value.inner) < 0) s = -s;
      } else if (const auto* r = std::get_if<node::Rational>(&fn)) {
        if (sgn(r->value.inner) < 0) s = -s;
      }
    }
    return s;
  }
  return 1;
}

bool is_negative_number(const ExprPool& pool, ExprId id) {
  const ExprData& n = pool.node(id);
  if (const auto* i = std::get_if<node::Integer>(&n)) return sgn(i->value.inner) < 0;
  if (const auto* r = std::get_if<node::Rational>(&n)) return sgn(r->value.inner) < 0;
  if (const auto* f = std::get_if<node::Float>(&n)) return mpfr_signbit(f->value.inner.get()) != 0;
  return false;
}

bool power_base_needs_wrap(const ExprPool& pool, ExprId id) {
  return display_precedence(pool.kind(id)) <= kPrecPower || is_negative_number(pool, id);
}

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
  if (name.size() >= 2 && name.size() <= 7)  // the lengths of the table's names
    for (const auto& [k, v] : kGreek)
      if (k == name) return std::string(v);
  return std::string(name);
}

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

std::optional<int64_t> integer_node_i64(const ExprPool& pool, ExprId id) {
  const auto* i = std::get_if<node::Integer>(&pool.node(id));
  if (!i || !i->value.fits_i64()) return std::nullopt;
  return i->value.to_i64();
}

std::optional<int64_t> denominator_exponent(const ExprPool& pool, ExprId id) {
  const auto* p = std::get_if<node::Pow>(&pool.node(id));
  if (!p) return std::nullopt;
  auto k = integer_node_i64(pool, p->exp);
  if (!k || *k >= 0) return std::nullopt;
  return k;
}

namespace {

std::string decimal(const mpz_class& v) { return v.get_str(); }

// The product text when it is a bare chain: one numerator, no denominators.
// Returns the factor to continue with (or none when the text is complete).
struct ChainStep {
  bool ok;
  std::optional<ExprId> next;
};
ChainStep product_chain(const ExprPool& pool, std::span<const ExprId> factors, std::string& out) {
  ProductCoefficient pc = product_coefficient(pool, factors);
  for (ExprId f : pc.symbolic)
    if (denominator_exponent(pool, f)) return {false, {}};  // the text holds a fraction
  if (pc.sign < 0) out += "-";
  if (!pc.is_one()) {
    if (pc.den != 1 || !pc.symbolic.empty()) return {false, {}};
    out += decimal(pc.num);
    return {true, {}};
  }
  if (pc.symbolic.empty()) {
    out += "1";
    return {true, {}};
  }
  if (pc.symbolic.size() != 1 || display_precedence(pool.kind(pc.symbolic[0])) < kPrecProduct)
    return {false, {}};
  return {true, pc.symbolic[0]};
}

}  // namespace

std::optional<std::string> chain_text(const ExprPool& pool, ExprId id, ChainStyle style) {
  std::string out;
  for (;;) {
    const ExprData& n = pool.node(id);
    switch (kind_of(n)) {
      case NodeKind::Symbol: {
        const std::string& name = std::get<node::Symbol>(n).name;
        return out + (style == ChainStyle::Unicode ? unicode_symbol(name) : latex_symbol(name));
      }
      case NodeKind::Integer: return out + std::get<node::Integer>(n).value.decimal();
      case NodeKind::Float: return out + float_decimal_text(std::get<node::Float>(n).value.inner.get());
      case NodeKind::Mul: {
        ChainStep s = product_chain(pool, std::get<node::Mul>(n).children, out);
        if (!s.ok) return std::nullopt;
        if (!s.next) return out;
        id = *s.next;
        continue;
      }
      case NodeKind::Add: {
        const auto& kids = std::get<node::Add>(n).children;
        if (kids.empty()) return out;
        if (kids.size() != 1) return std::nullopt;
        ExprId c = kids[0];
        if (pool.kind(c) == NodeKind::Rational) return std::nullopt;
        // Integer, Mul and other terms print their sign in front of their text,
        // exactly as the nodes print on their own.
        id = c;
        continue;
      }
      case NodeKind::Pow: {
        if (style != ChainStyle::Unicode) return std::nullopt;
        const auto& p = std::get<node::Pow>(n);
        auto m = integer_node_i64(pool, p.exp);
        if (!m || *m != 1 || power_base_needs_wrap(pool, p.base)) return std::nullopt;
        id = p.base;
        continue;
      }
      case NodeKind::Predicate: {
        const auto& p = std::get<node::Predicate>(n);
        if (p.kind == PredicateKind::Not || p.kind == PredicateKind::True || p.kind == PredicateKind::False)
          return std::nullopt;
        if (p.args.empty()) return out;
        if (p.args.size() != 1) return std::nullopt;
        id = p.args[0];
        continue;
      }
      default: return std::nullopt;
    }
  }
}

namespace {

using display_detail::StackPrinter;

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

const char* unicode_operator(PredicateKind k) {
  switch (k) {
    case PredicateKind::Lt: return " < ";
    case PredicateKind::Le: return " \u2264 ";
    case PredicateKind::Gt: return " > ";
    case PredicateKind::Ge: return " \u2265 ";
    case PredicateKind::Eq: return " = ";
    case PredicateKind::Ne: return " \u2260 ";
    case PredicateKind::And: return " \u2227 ";
    case PredicateKind::Or: return " \u2228 ";
    default: return " ";
  }
}

class UnicodePrinter : public StackPrinter<UnicodePrinter> {
 public:
  using StackPrinter::StackPrinter;

  void expand_node(ExprId id) {
    const ExprData& n = pool_.node(id);
    switch (kind_of(n)) {
      case NodeKind::Symbol: text(unicode_symbol(std::get<node::Symbol>(n).name)); return;
      case NodeKind::Integer: text(std::get<node::Integer>(n).value.decimal()); return;
      case NodeKind::Rational: {
        const mpq_class& q = std::get<node::Rational>(n).value.inner;
        text((sgn(q) < 0 ? "-" : "") + unicode_fraction(abs(q.get_num()), q.get_den()));
        return;
      }
      case NodeKind::Float: text(float_decimal_text(std::get<node::Float>(n).value.inner.get())); return;
      case NodeKind::Add: sum(std::get<node::Add>(n).children); return;
      case NodeKind::Mul: {
        ProductCoefficient pc = product_coefficient(pool_, std::get<node::Mul>(n).children);
        if (pc.sign < 0) text("-");
        product(pc);
        return;
      }
      case NodeKind::Pow: power(std::get<node::Pow>(n)); return;
      case NodeKind::Func: func(std::get<node::Func>(n)); return;
      case NodeKind::Piecewise: piecewise(std::get<node::Piecewise>(n)); return;
      case NodeKind::Predicate: predicate(std::get<node::Predicate>(n)); return;
      case NodeKind::Forall:
        text("\u2200");
        node(std::get<node::Forall>(n).var);
        text(".");
        node(std::get<node::Forall>(n).body);
        return;
      case NodeKind::Exists:
        text("\u2203");
        node(std::get<node::Exists>(n).var);
        text(".");
        node(std::get<node::Exists>(n).body);
        return;
      case NodeKind::BigO:
        text("O(");
        node(std::get<node::BigO>(n).arg);
        text(")");
        return;
      case NodeKind::RootSum: {
        const auto& r = std::get<node::RootSum>(n);
        text("\u2211_{");
        node(r.var);
        text(":");
        node(r.poly);
        text("=0} ");
        node(r.body);
        return;
      }
    }
  }

  // The text of a sum term without its sign.
  void expand_term(ExprId id) {
    const ExprData& n = pool_.node(id);
    if (const auto* i = std::get_if<node::Integer>(&n)) {
      text(decimal(abs(i->value.inner)));
    } else if (const auto* r = std::get_if<node::Rational>(&n)) {
      text(unicode_fraction(abs(r->value.inner.get_num()), r->value.inner.get_den()));
    } else if (const auto* m = std::get_if<node::Mul>(&n)) {
      product(product_coefficient(pool_, m->children));
    } else {
      node(id);
    }
  }

 private:
  void sum(const std::vector<ExprId>& kids) {
    for (size_t i = 0; i < kids.size(); ++i) {
      bool neg = term_sign(pool_, kids[i]) < 0;
      if (i == 0) text(neg ? "-" : "");
      else text(neg ? " - " : " + ");
      term(kids[i]);
    }
  }

  void base(ExprId b) { maybe_wrapped(b, power_base_needs_wrap(pool_, b), "(", ")"); }

  void product(const ProductCoefficient& pc) {
    std::vector<ExprId> nums, dens;
    for (ExprId f : pc.symbolic) (denominator_exponent(pool_, f) ? dens : nums).push_back(f);
    bool coef = !pc.is_one();
    bool grouped = dens.size() >= 2;
    if (grouped) text("(");
    if (!coef && nums.empty()) text("1");
    if (coef) text(pc.den != 1 ? unicode_fraction(pc.num, pc.den) : decimal(pc.num));
    for (size_t i = 0; i < nums.size(); ++i) {
      if (coef || i) text("\u00b7");
      maybe_wrapped(nums[i], display_precedence(pool_.kind(nums[i])) < kPrecProduct, "(", ")");
    }
    if (dens.empty()) return;
    text(grouped ? ")/(" : "/");
    for (size_t i = 0; i < dens.size(); ++i) {
      if (i) text("\u00b7");
      const auto& p = std::get<node::Pow>(pool_.node(dens[i]));
      base(p.base);
      // The magnitude of a negative int64 fits in uint64 (INT64_MIN included).
      uint64_t mag = uint64_t(0) - uint64_t(*denominator_exponent(pool_, dens[i]));
      text(*superscript_digits(std::to_string(mag)));
    }
    if (grouped) text(")");
  }

  void power(const node::Pow& p) {
    if (const auto* r = std::get_if<node::Rational>(&pool_.node(p.exp))) {
      const mpq_class& q = r->value.inner;
      if (q.get_num() == 1 && q.get_den().fits_slong_p()) {
        long d = q.get_den().get_si();
        if (d == 2) text("\u221a");
        else if (d == 3) text("\u221b");
        else if (d == 4) text("\u221c");
        else text(*superscript_digits(std::to_string(d)) + "\u221a");
        base(p.base);
        return;
      }
    }
    base(p.base);
    if (auto m = integer_node_i64(pool_, p.exp)) {
      if (*m != 1) text(*superscript_digits(std::to_string(*m)));
      return;
    }
    text("^(");
    node(p.exp);
    text(")");
  }

  void func(const node::Func& f) {
    const std::string& name = f.name;
    if (!f.args.empty()) {
      ExprId a = f.args[0];
      if (name == "abs") {
        text("|");
        node(a);
        text("|");
        return;
      }
      if (name == "exp") {
        auto chain = chain_text(pool_, a, ChainStyle::Unicode);
        if (auto sup = chain ? superscript_digits(*chain) : std::nullopt) {
          text("e" + *sup);
          return;
        }
        text("e^(");
        node(a);
        text(")");
        return;
      }
      if (name == "sqrt") {
        text("\u221a");
        maybe_wrapped(a, display_precedence(pool_.kind(a)) <= kPrecPower, "(", ")");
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
    text(head ? std::string(head) : name);
    text("(");
    joined(f.args, ", ");
    text(")");
  }

  void piecewise(const node::Piecewise& pw) {
    text("{ ");
    for (const auto& [cond, value] : pw.branches) {
      node(value);
      text("  if ");
      node(cond);
      text("\n  ");
    }
    node(pw.default_value);
    text("  otherwise");
  }

  void predicate(const node::Predicate& p) {
    switch (p.kind) {
      case PredicateKind::True: text("\u22a4"); return;
      case PredicateKind::False: text("\u22a5"); return;
      case PredicateKind::Not:
        text("\u00ac");
        if (!p.args.empty()) node(p.args[0]);
        return;
      default: joined(p.args, unicode_operator(p.kind));
    }
  }
};

}  // namespace

bool unicode_print(const ExprPool& pool, ExprId id, TextSink& sink) { return UnicodePrinter(pool, sink).run(id); }

Rendering unicode_print(const ExprPool& pool, ExprId id) {
  PrintFn print = unicode_print;
  return Rendering{bounded_text(print, pool, id), display_precedence(pool.kind(id))};
}

std::string display_unicode(const ExprPool& pool, ExprId id) { return unicode_print(pool, id).text; }

std::vector<std::string> unicode_texts(const ExprPool& pool, std::span<const ExprId> ids) {
  PrintFn print = unicode_print;
  return bounded_texts(print, pool, ids);
}

}  // namespace quorvane
