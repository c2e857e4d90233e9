/*
 * Drives an export from expression to script text. smtlib_export converts the expression to a
 * Formula, gathers its symbols by name, gives each a generated name, then has an SmtWriter render
 * the body. The logic is inferred or checked only afterwards, because the writer records the
 * features it meets while rendering. The text is put together last, and the first stage that
 * refuses ends the export with its SmtExportError.
 */
#include "logic/smt_script.hpp"

#include <fmt/format.h>

#include "kernel/children.hpp"

namespace quorvane::logic {

namespace {

struct LogicRow {
  std::string_view name;
  LogicCapabilities caps;
};

// Capabilities are listed as quantifiers, nonlinear, ints, reals. The first twelve rows cover
// every name inferred_logic can build; the AUF names and ALL are reached only when the caller asks
// for them.
constexpr LogicRow kLogics[] = {
    {"QF_LIA", {false, false, true, false}},  {"QF_NIA", {false, true, true, false}},
    {"QF_LRA", {false, false, false, true}},  {"QF_NRA", {false, true, false, true}},
    {"QF_LIRA", {false, false, true, true}},  {"QF_NIRA", {false, true, true, true}},
    {"LIA", {true, false, true, false}},      {"NIA", {true, true, true, false}},
    {"LRA", {true, false, false, true}},      {"NRA", {true, true, false, true}},
    {"LIRA", {true, false, true, true}},      {"NIRA", {true, true, true, true}},
    {"AUFLIRA", {true, false, true, true}},   {"AUFNIRA", {true, true, true, true}},
    {"ALL", {true, true, true, true}},
};

std::unexpected<SmtExportError> refuse(SmtErrorKind kind, std::string message) {
  return std::unexpected(SmtExportError{kind, std::move(message)});
}

struct RawSymbol {
  SmtSort sort;
  Domain domain;
};

// Every symbol of the formula by name, or the first conflict.
std::expected<void, SmtExportError> collect_symbols(const Formula& root, const ExprPool& pool,
                                                    std::map<std::string, RawSymbol>& table,
                                                    std::set<std::string>& bound) {
  // Two worklists replace recursion: the formula tree first yields the operands of its atoms and
  // its bound variables, then those expressions are walked down to their symbols, each id once.
  std::vector<ExprId> exprs;
  std::vector<const Formula*> formulas{&root};
  while (!formulas.empty()) {
    const Formula* f = formulas.back();
    formulas.pop_back();
    if (f->kind == Formula::Kind::Atom) exprs.insert(exprs.end(), f->args.begin(), f->args.end());
    if (f->kind == Formula::Kind::Forall || f->kind == Formula::Kind::Exists) {
      // The variable joins the expressions so that it gets a table entry even if the body does not
      // use it; render_quantifier refuses a bound symbol without one.
      exprs.push_back(f->var);
      if (const auto* s = std::get_if<node::Symbol>(&pool.node(f->var))) bound.insert(s->name);
    }
    // Right before left: the stack then visits left operands first.
    if (f->right) formulas.push_back(f->right.get());
    if (f->left) formulas.push_back(f->left.get());
  }
  std::reverse(exprs.begin(), exprs.end());
  std::set<uint32_t> seen;
  while (!exprs.empty()) {
    const ExprId id = exprs.back();
    exprs.pop_back();
    if (!seen.insert(raw(id)).second) continue;
    const ExprData& n = pool.node(id);
    if (const auto* s = std::get_if<node::Symbol>(&n)) {
      if (s->domain == Domain::Complex)
        return refuse(SmtErrorKind::UnsupportedDomain,
                      fmt::format("symbol {} is Complex; SMT-LIB arithmetic is ordered and real", quoted_literal(s->name)));
      // Only Integer maps to Int. The other domains share the Real sort, and domain_guard restores
      // what Positive, NonNegative and NonZero add.
      const RawSymbol sym{s->domain == Domain::Integer ? SmtSort::Int : SmtSort::Real, s->domain};
      auto [it, inserted] = table.emplace(s->name, sym);
      // Comparing domains, not sorts, also refuses a name that is Positive in one place and
      // NonZero in another, though both are Real: one declaration can carry only one guard.
      if (!inserted && it->second.domain != s->domain)
        return refuse(SmtErrorKind::SymbolConflict,
                      fmt::format("symbol {} occurs with domains {} and {}", quoted_literal(s->name),
                                  domain_name(it->second.domain), domain_name(s->domain)));
      continue;
    }
    if (const auto* q = std::get_if<node::Forall>(&n)) {
      if (const auto* s = std::get_if<node::Symbol>(&pool.node(q->var))) bound.insert(s->name);
    } else if (const auto* e = std::get_if<node::Exists>(&n)) {
      if (const auto* s = std::get_if<node::Symbol>(&pool.node(e->var))) bound.insert(s->name);
    }
    std::vector<ExprId> children;
    for_each_child(n, Children::All, [&](ExprId c) { children.push_back(c); });
    exprs.insert(exprs.end(), children.rbegin(), children.rend());
  }
  return {};
}

// A symbol of that name somewhere inside (shared sub-expressions entered once).
bool mentions_name(const ExprPool& pool, ExprId root, const std::string& name) {
  std::vector<ExprId> stack{root};
  std::set<uint32_t> seen;
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    if (!seen.insert(raw(id)).second) continue;
    const ExprData& n = pool.node(id);
    if (const auto* s = std::get_if<node::Symbol>(&n); s && s->name == name) return true;
    for_each_child(n, Children::All, [&](ExprId c) { stack.push_back(c); });
  }
  return false;
}

// A name bound somewhere also occurring outside every quantifier that binds it.
bool occurs_free(const Formula& root, const ExprPool& pool, const std::string& name) {
  std::vector<const Formula*> formulas{&root};
  while (!formulas.empty()) {
    const Formula* f = formulas.back();
    formulas.pop_back();
    if (f->kind == Formula::Kind::Forall || f->kind == Formula::Kind::Exists) {
      const auto* s = std::get_if<node::Symbol>(&pool.node(f->var));
      if (s && s->name == name) continue;
    }
    if (f->kind == Formula::Kind::Atom) {
      for (ExprId a : f->args)
        if (mentions_name(pool, a, name)) return true;
    }
    if (f->left) formulas.push_back(f->left.get());
    if (f->right) formulas.push_back(f->right.get());
  }
  return false;
}

// With neither sort in use, as for a comparison of two integer literals, the family falls back to
// RA, giving QF_LRA.
std::string inferred_logic(const SmtFeatures& f) {
  std::string family = f.ints && f.reals ? "IRA" : f.ints ? "IA" : "RA";
  return std::string(f.quantifiers ? "" : "QF_") + (f.nonlinear ? "N" : "L") + family;
}

// A stronger logic than needed passes: a linear Real formula may ask for NRA. Only a capability
// that the formula uses and the logic lacks is refused.
std::expected<std::string, SmtExportError> checked_logic(const std::string& name, const SmtFeatures& f) {
  auto caps = parse_logic(name);
  if (!caps) {
    std::string list;
    for (const LogicRow& r : kLogics) list += (list.empty() ? "" : ", ") + quoted_literal(r.name);
    return refuse(SmtErrorKind::UnusableLogic, fmt::format("{} is not one of [{}]", quoted_literal(name), list));
  }
  const std::string q = quoted_literal(name);
  if (f.quantifiers && !caps->quantifiers)
    return refuse(SmtErrorKind::UnusableLogic, fmt::format("formula has quantifiers but {} is quantifier-free", q));
  if (f.nonlinear && !caps->nonlinear)
    return refuse(SmtErrorKind::UnusableLogic, fmt::format("formula is nonlinear but {} is a linear logic", q));
  if (f.ints && !caps->ints)
    return refuse(SmtErrorKind::UnusableLogic, fmt::format("formula has Int-sorted symbols but {} has no Int sort", q));
  if (f.reals && !caps->reals)
    return refuse(SmtErrorKind::UnusableLogic, fmt::format("formula needs Real arithmetic but {} has no Real sort", q));
  return name;
}

}  // namespace

std::optional<LogicCapabilities> parse_logic(std::string_view name) {
  for (const LogicRow& r : kLogics)
    if (r.name == name) return r.caps;
  return std::nullopt;
}

std::expected<SmtExport, SmtExportError> smtlib_export(ExprId id, const ExprPool& pool, const SmtOptions& options) {
  auto formula = formula_from_expr(id, pool);
  if (!formula) return refuse(SmtErrorKind::NotAFormula, std::string(formula.error()));
  std::map<std::string, RawSymbol> raw_table;
  std::set<std::string> bound;
  if (auto r = collect_symbols(*formula, pool, raw_table, bound); !r) return std::unexpected(r.error());
  SmtSymbolTable table;
  bool mixed = false;
  for (const auto& [name, sym] : raw_table) {
    // raw_table is sorted by name, so the numbering does not depend on where symbols occur:
    // symbols b and a get v1 and v0.
    table.emplace(name, SmtSymbolInfo{"v" + std::to_string(table.size()), sym.sort, sym.domain});
    // A single Int symbol is enough, even with no Real symbol, since a quotient can still bring in
    // a Real term that needs to_real around Int ones.
    mixed = mixed || sym.sort == SmtSort::Int;
  }
  if (options.logic) {
    auto caps = parse_logic(*options.logic);
    // A logic with both sorts reads a bare numeral as Int, so literals beside Real terms need
    // to_real even when no symbol is Int. An unknown name is left for checked_logic to refuse.
    if (caps && caps->ints && caps->reals) mixed = true;
  }
  SmtWriter writer(pool, table, bound, mixed);
  // Counting must come before rendering: render_term names a sub-expression only if its count has
  // reached two.
  writer.count_references(*formula);
  auto body = writer.render_formula(*formula);
  if (!body) return std::unexpected(body.error());
  // Bound names get no declaration below, so a free use of the same name would refer to something
  // undeclared.
  for (const std::string& name : bound)
    if (table.contains(name) && occurs_free(*formula, pool, name))
      return refuse(SmtErrorKind::SymbolConflict,
                    fmt::format("symbol {} occurs both quantifier-bound and free", quoted_literal(name)));
  const SmtFeatures features = writer.features();
  std::string logic;
  if (options.logic) {
    auto checked = checked_logic(*options.logic, features);
    if (!checked) return std::unexpected(checked.error());
    logic = *checked;
  } else {
    logic = inferred_logic(features);
  }
  SmtExport out;
  out.logic = logic;
  out.features = features;
  std::string& s = out.script;
  s = "; quorvane SMT-LIB 2 export\n";
  // quoted_literal escapes line breaks, which keeps each name inside its comment line.
  for (const auto& [name, info] : table)
    s += fmt::format("; {} {} {}\n", info.generated, bound.contains(name) ? "bound" : "symbol", quoted_literal(name));
  s += fmt::format("(set-logic {})\n", logic);
  if (options.get_model) s += "(set-option :produce-models true)\n";
  for (const auto& [name, info] : table) {
    if (bound.contains(name)) continue;
    out.declarations.push_back({name, info.generated, info.sort, info.domain});
    s += fmt::format("(declare-fun {} () {})\n", info.generated, sort_name(info.sort));
  }
  for (const SmtSymbol& d : out.declarations)
    if (std::string g = domain_guard(mixed, d.generated, d.domain, d.sort); !g.empty()) s += "(assert " + g + ")\n";
  // Definitions use declared names and may use earlier definitions, so they go after the
  // declarations, in the order the writer made them, and before the assertion.
  for (const std::string& def : writer.definitions()) s += def + "\n";
  s += "(assert " + *body + ")\n";
  if (options.check_sat) s += "(check-sat)\n";
  if (options.get_model) s += "(get-model)\n";
  // The writer's own limit does not count the header, declarations and guards, so the finished
  // text is measured again.
  if (s.size() > kMaxSmtScript)
    return refuse(SmtErrorKind::TooLarge, fmt::format("the script would exceed {} bytes", kMaxSmtScript));
  return out;
}

std::expected<std::string, SmtExportError> smtlib_export_script(ExprId id, const ExprPool& pool,
                                                                const SmtOptions& options) {
  auto r = smtlib_export(id, pool, options);
  if (!r) return std::unexpected(r.error());
  return std::move(r->script);
}

}  // namespace quorvane::logic
