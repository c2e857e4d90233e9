/*
 * Renders formulas and arithmetic terms as SMT-LIB text. render_formula handles the connectives
 * and passes relations on to render_relation, which gets each operand from render_term; that in
 * turn folds constants, reuses named sub-expressions, or falls to render_node. An SmtTerm carries
 * its text, whether it is Real, and the denominators that must not be zero, which travel upward
 * until a relation states them as conditions. Along the way the writer records features,
 * definitions and bytes spent, so count_references has to run first, and features and definitions
 * are complete only after rendering.
 */
#include "logic/smt_terms.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "kernel/children.hpp"

namespace quorvane::logic {

namespace {

std::unexpected<SmtExportError> refuse(SmtErrorKind kind, std::string message) {
  return std::unexpected(SmtExportError{kind, std::move(message)});
}

const char* kind_phrase(NodeKind k) {
  switch (k) {
    case NodeKind::Symbol: return "a symbol";
    case NodeKind::Integer: return "an integer";
    case NodeKind::Rational: return "a rational";
    case NodeKind::Float: return "a float";
    case NodeKind::Add: return "a sum";
    case NodeKind::Mul: return "a product";
    case NodeKind::Pow: return "a power";
    case NodeKind::Func: return "a function application";
    case NodeKind::Piecewise: return "a piecewise expression";
    case NodeKind::Predicate: return "a predicate";
    case NodeKind::Forall: return "a universally quantified formula";
    case NodeKind::Exists: return "an existentially quantified formula";
    case NodeKind::BigO: return "a big-O remainder";
    case NodeKind::RootSum: return "a root sum";
  }
  return "an expression";
}

// SMT-LIB numerals carry no sign, so -5 is written (- 5).
std::string integer_text(const mpz_class& n) {
  if (n < 0) return "(- " + mpz_class(-n).get_str() + ")";
  return n.get_str();
}

// Keeps first-seen order and compares by text, so a divisor used twice gives one condition.
void add_denominators(std::vector<std::string>& into, const std::vector<std::string>& from) {
  for (const std::string& d : from)
    if (std::find(into.begin(), into.end(), d) == into.end()) into.push_back(d);
}

// The exact value of a symbol-free arithmetic node; nullopt for other nodes
// and for values past a size guard. A zero denominator sets `undefined`.
std::optional<mpq_class> constant_value(const ExprPool& pool, ExprId id, bool& undefined) {
  // Numerator and denominator bits are counted together: 3/8 takes 2 + 4 = 6. A value over the
  // limit is not an error; render_node then writes the operation out.
  constexpr size_t kMaxBits = 4096;
  const ExprData& n = pool.node(id);
  std::optional<mpq_class> out;
  switch (kind_of(n)) {
    case NodeKind::Integer: out = mpq_class(std::get<node::Integer>(n).value.inner); break;
    case NodeKind::Rational: out = std::get<node::Rational>(n).value.inner; break;
    case NodeKind::Add: case NodeKind::Mul: {
      const bool sum = kind_of(n) == NodeKind::Add;
      mpq_class acc = sum ? 0 : 1;
      for (ExprId c : sum ? std::get<node::Add>(n).children : std::get<node::Mul>(n).children) {
        auto v = constant_value(pool, c, undefined);
        if (!v) return std::nullopt;
        if (sum) acc += *v;
        else acc *= *v;
      }
      out = acc;
      break;
    }
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      const auto* e = std::get_if<node::Integer>(&pool.node(p.exp));
      if (!e || !e->value.fits_i64()) return std::nullopt;
      const int64_t k = e->value.to_i64();
      // Checked before the base is evaluated, so the loop below runs at most kMaxPowExpansion
      // times.
      if (k > kMaxPowExpansion || k < -kMaxPowExpansion) return std::nullopt;
      auto b = constant_value(pool, p.base, undefined);
      if (!b) return std::nullopt;
      mpq_class acc = 1;
      for (int64_t i = 0; i < (k < 0 ? -k : k); ++i) acc *= *b;
      if (k < 0) {
        if (acc == 0) {
          // The 0 returned here is a placeholder that lets the walk finish. For 1 + 0^-1 the sum
          // still comes out as 1, but undefined stays set and folded_constant drops the value.
          undefined = true;
          return mpq_class(0);
        }
        acc = 1 / acc;
      }
      out = acc;
      break;
    }
    default: return std::nullopt;
  }
  if (mpz_sizeinbase(out->get_num_mpz_t(), 2) + mpz_sizeinbase(out->get_den_mpz_t(), 2) > kMaxBits) return std::nullopt;
  return out;
}

std::string complex_message(const std::string& name) {
  return fmt::format("symbol {} is Complex; SMT-LIB arithmetic is ordered and real", quoted_literal(name));
}

}  // namespace

std::string_view sort_name(SmtSort s) { return s == SmtSort::Int ? "Int" : "Real"; }

std::string domain_guard(bool mixed, std::string_view name, Domain domain, SmtSort sort) {
  // Where both sorts are in play a bare 0 is an Int numeral, and comparing it with a Real needs
  // the conversion. Positive on a Real v0 gives (> v0 (to_real 0)) when mixed and (> v0 0)
  // otherwise.
  const std::string zero = sort == SmtSort::Real && mixed ? "(to_real 0)" : "0";
  switch (domain) {
    case Domain::Positive: return fmt::format("(> {} {})", name, zero);
    case Domain::NonNegative: return fmt::format("(>= {} {})", name, zero);
    case Domain::NonZero: return fmt::format("(not (= {} {}))", name, zero);
    default: return "";
  }
}

SmtWriter::SmtWriter(const ExprPool& pool, const SmtSymbolTable& symbols, std::set<std::string> bound_names,
                     bool mixed)
    : pool_(pool), symbols_(symbols), bound_names_(std::move(bound_names)), mixed_(mixed) {}

std::expected<void, SmtExportError> SmtWriter::charge(size_t bytes) {
  // The total only grows, and a term's text is charged again inside a parent term that copies it,
  // so the limit bounds the work of rendering and not just the length of the result.
  spent_ += bytes;
  if (spent_ > kMaxSmtScript)
    return refuse(SmtErrorKind::TooLarge, fmt::format("the script would exceed {} bytes", kMaxSmtScript));
  return {};
}

const SmtSymbolInfo* SmtWriter::symbol_info(const node::Symbol& s) const {
  auto it = symbols_.find(s.name);
  return it == symbols_.end() ? nullptr : &it->second;
}

std::string SmtWriter::zero(bool real) const { return real && mixed_ ? "(to_real 0)" : "0"; }

std::string SmtWriter::promote(const SmtTerm& t, bool want_real) const {
  // Without mixed sorts the text is left as it is, since an integer numeral can stand as a Real in
  // a logic that has only Reals.
  if (want_real && !t.is_real && mixed_) return "(to_real " + t.text + ")";
  return t.text;
}

bool SmtWriter::contains_symbol(ExprId id) {
  if (auto it = has_symbol_.find(raw(id)); it != has_symbol_.end()) return it->second;
  bool found = false;
  for_each_child(pool_.node(id), Children::All, [&](ExprId c) { found = found || contains_symbol(c); });
  if (pool_.kind(id) == NodeKind::Symbol) found = true;
  has_symbol_[raw(id)] = found;
  return found;
}

// Matches by name rather than by id, so a term counts as bound if a quantifier anywhere in the
// formula uses that name. render_term relies on this to keep such terms out of definitions.
bool SmtWriter::contains_bound(ExprId id) {
  if (bound_names_.empty()) return false;
  if (auto it = has_bound_.find(raw(id)); it != has_bound_.end()) return it->second;
  bool found = false;
  if (const auto* s = std::get_if<node::Symbol>(&pool_.node(id))) found = bound_names_.contains(s->name);
  for_each_child(pool_.node(id), Children::All, [&](ExprId c) { found = found || contains_bound(c); });
  has_bound_[raw(id)] = found;
  return found;
}

void SmtWriter::count_references(const Formula& root) {
  std::vector<ExprId> stack;
  std::vector<const Formula*> formulas{&root};
  while (!formulas.empty()) {
    const Formula* f = formulas.back();
    formulas.pop_back();
    if (f->kind == Formula::Kind::Atom) stack.insert(stack.end(), f->args.begin(), f->args.end());
    if (f->left) formulas.push_back(f->left.get());
    if (f->right) formulas.push_back(f->right.get());
  }
  // Atom operands count once per occurrence. Below them each distinct node is expanded once, so a
  // count reflects the places that hold the node and not the number of paths leading to it.
  for (ExprId id : stack) references_[raw(id)]++;
  absl::flat_hash_map<uint32_t, bool> visited;
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    if (!visited.emplace(raw(id), true).second) continue;
    // The weight stops at 2, which is all that render_term's test needs: the base of x^5 or x^-2
    // counts twice, that of x^-1 once.
    int64_t weight = 1;
    if (const auto* p = std::get_if<node::Pow>(&pool_.node(id))) {
      // A power repeats its base; a base written more than once gets a name.
      if (const auto* e = std::get_if<node::Integer>(&pool_.node(p->exp)); e && e->value.fits_i64())
        weight = std::max<int64_t>(1, std::min<int64_t>(std::abs(e->value.to_i64()), 2));
    }
    for_each_child(pool_.node(id), Children::All, [&](ExprId c) {
      references_[raw(c)] += uint32_t(weight);
      stack.push_back(c);
    });
  }
}

std::expected<std::string, SmtExportError> SmtWriter::render_formula(const Formula& f) {
  using K = Formula::Kind;
  switch (f.kind) {
    case K::True: return std::string("true");
    case K::False: return std::string("false");
    case K::Atom: return render_atom(f);
    case K::Not: {
      auto inner = render_formula(*f.left);
      if (!inner) return inner;
      return "(not " + *inner + ")";
    }
    case K::Forall: case K::Exists: return render_quantifier(f);
    case K::And: case K::Or: {
      // The left spine of a fold can be long: walk it without recursion.
      std::vector<const Formula*> rights;
      // For and_(and_(a, b), c) this collects c, then b, and stops at a. Going through rights
      // backwards then appends b before c. Only nodes of the same kind belong to the spine; an Or
      // under an And is rendered as an operand by recursion.
      const Formula* cur = &f;
      while (cur->kind == f.kind) {
        rights.push_back(cur->right.get());
        cur = cur->left.get();
      }
      auto first = render_formula(*cur);
      if (!first) return first;
      // "(and (and a b) c)": the openings first, then each right operand closes one.
      const std::string_view open = f.kind == K::And ? "(and " : "(or ";
      std::string text;
      for (size_t i = 0; i < rights.size(); ++i) text += open;
      text += *first;
      for (auto it = rights.rbegin(); it != rights.rend(); ++it) {
        auto r = render_formula(**it);
        if (!r) return r;
        if (auto c = charge(r->size() + open.size() + 2); !c) return std::unexpected(c.error());
        text += " " + *r + ")";
      }
      return text;
    }
  }
  return std::string("true");
}

std::expected<std::string, SmtExportError> SmtWriter::render_quantifier(const Formula& f) {
  const char* word = f.kind == Formula::Kind::Forall ? "forall" : "exists";
  const auto* s = std::get_if<node::Symbol>(&pool_.node(f.var));
  if (!s) return refuse(SmtErrorKind::NotAFormula, fmt::format("{} must bind a symbol, got {}", word, kind_phrase(pool_.kind(f.var))));
  if (s->domain == Domain::Complex) return refuse(SmtErrorKind::UnsupportedDomain, complex_message(s->name));
  const SmtSort sort = s->domain == Domain::Integer ? SmtSort::Int : SmtSort::Real;
  (sort == SmtSort::Int ? features_.ints : features_.reals) = true;
  features_.quantifiers = true;
  const SmtSymbolInfo* info = symbol_info(*s);
  if (!info) return refuse(SmtErrorKind::SymbolConflict, "bound symbol missing from the symbol table");
  auto body = render_formula(*f.left);
  if (!body) return body;
  // A forall takes its guard with =>, an exists with and. For a Positive x named v0 and a body B:
  // (forall ((v0 Real)) (=> (> v0 0) B)), but (exists ((v0 Real)) (and (> v0 0) B)). Swapped, the
  // forall would be false and the exists true because of v0 = 0 alone.
  std::string guarded = *body;
  if (std::string g = domain_guard(mixed_, info->generated, s->domain, sort); !g.empty())
    guarded = fmt::format("({} {} {})", f.kind == Formula::Kind::Forall ? "=>" : "and", g, *body);
  return fmt::format("({} (({} {})) {})", word, info->generated, sort_name(sort), guarded);
}

std::expected<std::string, SmtExportError> SmtWriter::render_atom(const Formula& f) {
  using P = PredicateKind;
  const P k = f.predicate;
  if (static_cast<uint8_t>(k) <= static_cast<uint8_t>(P::Ne)) {
    // Indexed by the kind's number, so the order must follow the relation kinds of PredicateKind.
    // Ne has no operator of its own here: it borrows = and is negated by render_relation.
    static constexpr const char* kOps[] = {"<", "<=", ">", ">=", "=", "="};
    const char* op = kOps[static_cast<uint8_t>(k)];
    if (f.args.size() != 2)
      return refuse(SmtErrorKind::NotAFormula, fmt::format("relation {} needs exactly 2 operands, got {}",
                                                           quoted_literal(op), f.args.size()));
    return render_relation(op, f.args[0], f.args[1], k == P::Ne);
  }
  if (k == P::True) return std::string("true");
  if (k == P::False) return std::string("false");
  if (k == P::Not && f.args.size() != 1)
    return refuse(SmtErrorKind::NotAFormula, fmt::format("Not needs exactly 1 operand, got {}", f.args.size()));
  std::vector<std::string> parts;
  for (ExprId a : f.args) {
    // formula_from_expr makes atoms for relations only; this path serves a connective held
    // directly in an atom, whose operands are still pool expressions.
    auto sub = formula_from_expr(a, pool_);
    if (!sub) return refuse(SmtErrorKind::NotAFormula, std::string(sub.error()));
    auto text = render_formula(*sub);
    if (!text) return text;
    parts.push_back(std::move(*text));
  }
  if (k == P::Not) return "(not " + parts[0] + ")";
  if (parts.empty()) return std::string(k == P::And ? "true" : "false");
  if (parts.size() == 1) return parts[0];
  std::string joined;
  for (const std::string& p : parts) joined += (joined.empty() ? "" : " ") + p;
  return fmt::format("({} {})", k == P::And ? "and" : "or", joined);
}

std::expected<std::string, SmtExportError> SmtWriter::render_relation(std::string_view op, ExprId a, ExprId b,
                                                                      bool negate) {
  auto A = render_term(a);
  if (!A) return std::unexpected(A.error());
  auto B = render_term(b);
  if (!B) return std::unexpected(B.error());
  const bool real = A->is_real || B->is_real;
  std::string text = fmt::format("({} {} {})", op, promote(*A, real), promote(*B, real));
  // Negated before the conditions are added, so a zero denominator makes the atom false for Ne
  // just as it does for =.
  if (negate) text = "(not " + text + ")";
  std::vector<std::string> dens = A->denominators;
  add_denominators(dens, B->denominators);
  // Division in SMT-LIB is total, and a solver may pick the value of a quotient by 0, so the
  // conditions must be stated. x^-1 > 2 with x as v0 becomes (and (not (= v0 0)) (> (/ 1 v0) 2)).
  if (!dens.empty()) {
    std::string conds;
    for (const std::string& d : dens) conds += fmt::format("(not (= {} {})) ", d, zero(true));
    text = "(and " + conds + text + ")";
  }
  if (auto c = charge(text.size()); !c) return std::unexpected(c.error());
  return text;
}

// A symbol-free product, sum or power is written as its exact value: linear
// logics accept numerals and their quotients, not products of constant terms.
std::optional<SmtTerm> SmtWriter::folded_constant(ExprId id) {
  const NodeKind k = pool_.kind(id);
  if ((k != NodeKind::Add && k != NodeKind::Mul && k != NodeKind::Pow) || contains_symbol(id)) return std::nullopt;
  bool undefined = false;
  auto v = constant_value(pool_, id, undefined);
  if (!v) return std::nullopt;
  SmtTerm out;
  // Zero is listed as its own denominator, so render_relation emits (not (= 0 0)), which cannot
  // hold. That condition compares Real zeros, which is why Reals are required although the term is
  // not marked Real.
  if (undefined) {
    // A division by zero: the atom holding it is false.
    out = {"0", false, {zero(true)}};
    features_.reals = true;
    return out;
  }
  // A whole result stays an integer numeral and asks for no Reals: 1/2 * 4 folds to 2.
  if (v->get_den() == 1) return SmtTerm{integer_text(v->get_num()), false, {}};
  features_.reals = true;
  std::string p = integer_text(v->get_num()), d = integer_text(v->get_den());
  // With both sorts present, / needs Real operands, so 3/4 becomes (/ (to_real 3) (to_real 4));
  // otherwise it is (/ 3 4).
  if (mixed_) p = "(to_real " + p + ")", d = "(to_real " + d + ")";
  return SmtTerm{fmt::format("(/ {} {})", p, d), true, {}};
}

std::expected<SmtTerm, SmtExportError> SmtWriter::render_term(ExprId id) {
  if (auto c = folded_constant(id)) return *c;
  const NodeKind k = pool_.kind(id);
  const bool leaf = k == NodeKind::Symbol || k == NodeKind::Integer || k == NodeKind::Rational;
  auto refs = references_.find(raw(id));
  // A definition sits at the top level of the script, outside the quantifiers, where a bound name
  // would have no meaning, so terms that contain one are written out each time. Leaves are written
  // in place too.
  const bool share = !leaf && refs != references_.end() && refs->second >= 2 && !contains_bound(id);
  if (share)
    if (auto it = shared_.find(raw(id)); it != shared_.end()) return it->second;
  auto t = render_node(id);
  if (!t) return t;
  if (auto c = charge(t->text.size()); !c) return std::unexpected(c.error());
  if (!share) return t;
  // Numbered after render_node returns: nested shared terms have added their definitions by then,
  // so a definition refers only to earlier ones. If x + y occurs in two places with both symbols
  // Real, the first makes t0 for (+ v0 v1) and both read t0.
  const std::string name = "t" + std::to_string(definitions_.size());
  definitions_.push_back(fmt::format("(define-fun {} () {} {})", name, t->is_real ? "Real" : "Int", t->text));
  // The name keeps the denominators, so every relation that uses it states the conditions again.
  SmtTerm ref{name, t->is_real, std::move(t->denominators)};
  shared_[raw(id)] = ref;
  return ref;
}

std::expected<SmtTerm, SmtExportError> SmtWriter::render_pow(const node::Pow& p) {
  const auto* e = std::get_if<node::Integer>(&pool_.node(p.exp));
  if (!e)
    return refuse(SmtErrorKind::UnsupportedPower,
                  fmt::format("exponent must be an integer literal, got {}", kind_phrase(pool_.kind(p.exp))));
  if (!e->value.fits_i64())
    return refuse(SmtErrorKind::UnsupportedPower, fmt::format("exponent {} does not fit in i64", e->value.inner.get_str()));
  const int64_t n = e->value.to_i64();
  if (n > kMaxPowExpansion || n < -kMaxPowExpansion)
    return refuse(SmtErrorKind::UnsupportedPower,
                  fmt::format("|{}| exceeds MAX_POW_EXPANSION ({}); SMT-LIB 2 has no portable `^`, so powers are "
                              "expanded into products",
                              n, kMaxPowExpansion));
  const bool symbolic = contains_symbol(p.base);
  auto base = render_term(p.base);
  if (!base) return base;
  if (n == 0) return SmtTerm{"1", false, {}};
  if (n == 1) return base;
  const int64_t m = n < 0 ? -n : n;
  std::string product = base->text;
  if (m >= 2) {
    if (symbolic) features_.nonlinear = true;
    // Charged before the product is built, so an oversized one is refused first; each factor costs
    // its text and a space.
    if (auto c = charge(size_t(m) * (base->text.size() + 1)); !c) return std::unexpected(c.error());
    product = "(*";
    for (int64_t i = 0; i < m; ++i) product += " " + base->text;
    product += ")";
  }
  if (n > 0) return SmtTerm{std::move(product), base->is_real, std::move(base->denominators)};
  features_.reals = true;
  // Dividing by something symbolic is nonlinear even at exponent -1, where no product is built.
  if (symbolic) features_.nonlinear = true;
  SmtTerm den{product, base->is_real, {}};
  const std::string den_text = promote(den, true);
  SmtTerm out{fmt::format("(/ {} {})", mixed_ ? "(to_real 1)" : "1", den_text), true, std::move(base->denominators)};
  // The whole product is recorded, not its base. With x + y Real and named t0, (x + y)^-3 gives (/
  // 1 (* t0 t0 t0)) and the denominator (* t0 t0 t0), added to those of the base.
  add_denominators(out.denominators, {den_text});
  return out;
}

std::expected<SmtTerm, SmtExportError> SmtWriter::render_node(ExprId id) {
  const ExprData& n = pool_.node(id);
  switch (kind_of(n)) {
    case NodeKind::Symbol: {
      const auto& s = std::get<node::Symbol>(n);
      if (s.domain == Domain::Complex) return refuse(SmtErrorKind::UnsupportedDomain, complex_message(s.name));
      const SmtSymbolInfo* info = symbol_info(s);
      if (!info) return refuse(SmtErrorKind::SymbolConflict, "symbol missing from the symbol table");
      const bool real = s.domain != Domain::Integer;
      (real ? features_.reals : features_.ints) = true;
      return SmtTerm{info->generated, real, {}};
    }
    case NodeKind::Integer: return SmtTerm{integer_text(std::get<node::Integer>(n).value.inner), false, {}};
    case NodeKind::Rational: {
      features_.reals = true;
      const mpq_class& q = std::get<node::Rational>(n).value.inner;
      // The numerator holds the sign of a canonical GMP rational, so -3/4 gives (/ (- 3) 4) when
      // sorts are not mixed.
      std::string p = integer_text(q.get_num()), d = integer_text(q.get_den());
      if (mixed_) p = "(to_real " + p + ")", d = "(to_real " + d + ")";
      return SmtTerm{fmt::format("(/ {} {})", p, d), true, {}};
    }
    case NodeKind::Float:
      return refuse(SmtErrorKind::UnsupportedExpression,
                    fmt::format("float literal {}; a float is not an exact rational question, so exporting it would "
                                "change what is being asked",
                                float_decimal_text(std::get<node::Float>(n).value.inner.get())));
    case NodeKind::Add: case NodeKind::Mul: {
      const bool sum = kind_of(n) == NodeKind::Add;
      const auto& children = sum ? std::get<node::Add>(n).children : std::get<node::Mul>(n).children;
      if (children.empty()) return SmtTerm{sum ? "0" : "1", false, {}};
      if (!sum) {
        int symbolic = 0;
        // Two symbolic factors make the product nonlinear: x * y counts 2, while 2 * x counts 1
        // and stays linear.
        for (ExprId c : children) symbolic += contains_symbol(c) ? 1 : 0;
        if (symbolic > 1) features_.nonlinear = true;
      }
      // All operands are rendered before the text is joined, since a late Real one changes how the
      // earlier ones are written: an Int v0 and a Real v1 give (+ (to_real v0) v1).
      std::vector<SmtTerm> terms;
      bool real = false;
      for (ExprId c : children) {
        auto t = render_term(c);
        if (!t) return t;
        real = real || t->is_real;
        terms.push_back(std::move(*t));
      }
      // SMT-LIB's + and * take at least two arguments.
      if (terms.size() == 1) return std::move(terms[0]);
      SmtTerm out{sum ? "(+" : "(*", real, {}};
      for (const SmtTerm& t : terms) {
        out.text += " " + promote(t, real);
        add_denominators(out.denominators, t.denominators);
      }
      out.text += ")";
      return out;
    }
    case NodeKind::Pow: return render_pow(std::get<node::Pow>(n));
    case NodeKind::Func: {
      const auto& f = std::get<node::Func>(n);
      if (f.name != "abs" || f.args.size() != 1)
        return refuse(SmtErrorKind::UnsupportedFunction, fmt::format("{}/{}", f.name, f.args.size()));
      auto t = render_term(f.args[0]);
      if (!t) return t;
      // SMT-LIB defines abs for Int only; a Real argument is spelled out as a case split on its
      // sign.
      if (!t->is_real) return SmtTerm{"(abs " + t->text + ")", false, std::move(t->denominators)};
      return SmtTerm{fmt::format("(ite (>= {0} {1}) {0} (- {0}))", t->text, zero(true)), true,
                     std::move(t->denominators)};
    }
    case NodeKind::Piecewise: {
      const auto& pw = std::get<node::Piecewise>(n);
      std::vector<std::pair<std::string, SmtTerm>> branches;
      for (const auto& [cond, value] : pw.branches) {
        auto f = formula_from_expr(cond, pool_);
        if (!f) return refuse(SmtErrorKind::NotAFormula, std::string(f.error()));
        auto c = render_formula(*f);
        if (!c) return std::unexpected(c.error());
        auto v = render_term(value);
        if (!v) return v;
        branches.emplace_back(std::move(*c), std::move(*v));
      }
      auto d = render_term(pw.default_value);
      if (!d) return d;
      // Both arms of an ite need one sort, so a single Real value makes the whole expression Real.
      bool real = d->is_real;
      for (const auto& b : branches) real = real || b.second.is_real;
      SmtTerm out{promote(*d, real), real, d->denominators};
      // Nested from the last branch to the first, so that the first is outermost and is tested
      // first: branches (c1, a) and (c2, b) with default d give (ite c1 a (ite c2 b d)).
      for (auto it = branches.rbegin(); it != branches.rend(); ++it) {
        out.text = fmt::format("(ite {} {} {})", it->first, promote(it->second, real), out.text);
        add_denominators(out.denominators, it->second.denominators);
      }
      return out;
    }
    case NodeKind::Predicate:
      return refuse(SmtErrorKind::UnsupportedExpression,
                    "a Bool-valued predicate used where an arithmetic term is required; SMT-LIB 2 does not coerce "
                    "Bool to Int/Real");
    case NodeKind::Forall: case NodeKind::Exists:
      return refuse(SmtErrorKind::UnsupportedExpression, "a quantified formula used where an arithmetic term is required");
    case NodeKind::BigO:
      return refuse(SmtErrorKind::UnsupportedExpression,
                    "O(...) is an asymptotic order bound, not a value an SMT solver can reason about");
    case NodeKind::RootSum:
      return refuse(SmtErrorKind::UnsupportedExpression,
                    "RootSum binds an algebraic-number placeholder; SMT-LIB 2 has no such term");
  }
  return refuse(SmtErrorKind::UnsupportedExpression, "unknown node");
}

}  // namespace quorvane::logic
