// Function-value sorts: a value names a declared function or a primitive together with
// the leading arguments already supplied. A stored content is the name's symbol, then
// for each captured argument the symbol of its sort's name and the value.
#include "velmora/sort/function_sort.hpp"

#include "velmora/db/extract.hpp"
#include "velmora/engine/egraph.hpp"
#include "velmora/sort/container_sorts.hpp"
#include "velmora/typecheck/type_info.hpp"

namespace velmora {

bool FunctionSort::is_eq_container_sort() const {
  for (auto& s : inputs_)
    if (s->is_eq_sort()) return true;
  return false;
}

// Records each captured sort under its name so that load can turn the stored symbols back into
// sorts. Two captured values give a content of five words: the function, then sort, value, sort,
// value. The sort's name is part of the content, so equal words captured under different sorts
// make different function values.
Value FunctionSort::make(Symbol fn, const std::vector<std::pair<ArcSort, Value>>& captured) const {
  Content c{Value{fn.id()}};
  // The store's own mutex is taken below while this one is held. The load method is done with the
  // store before it locks mu_, so it does not nest the two the other way round.
  std::lock_guard lock(mu_);
  for (auto& [s, v] : captured) {
    sorts_seen_.emplace(s->name(), s);
    c.push_back(Value{s->name().id()});
    c.push_back(v);
  }
  return store_.store(std::move(c));
}

FunctionSort::Loaded FunctionSort::load(Value v) const {
  Content c = store_.load(v);
  Loaded out{Symbol::from_id(uint32_t(c[0].bits)), {}};
  std::lock_guard lock(mu_);
  // Word 0 is the function's symbol, so pairs start at 1; five words give i = 1 and i = 3. Each
  // sort name must already be in sorts_seen_, which make ensures by recording it before the
  // content is stored.
  for (size_t i = 1; i + 1 < c.size(); i += 2)
    out.captured.emplace_back(sorts_seen_.at(Symbol::from_id(uint32_t(c[i].bits))), c[i + 1]);
  return out;
}

// Each captured value is canonicalized by the sort it was captured with, not by inputs_, which
// describes the arguments still to come. Captured values are positional, so they are put back in
// the same order without sorting.
bool FunctionSort::canonicalize(Value& v, UnionFind& uf) const {
  Loaded f = load(v);
  bool changed = false;
  for (auto& [s, x] : f.captured) changed |= s->canonicalize(x, uf);
  v = make(f.name, f.captured);
  return changed;
}

std::optional<std::pair<Cost, Term>> FunctionSort::extract_term(EGraph&, Value v, Extractor& ex, TermDag& dag) const {
  Loaded f = load(v);
  // The children follow the argument order of the unstable-fn primitive: the function's name as a
  // string, then the captured values.
  std::vector<Term> children{dag.lit(Literal::of_string(f.name))};
  // The 1 pays for the unstable-fn node itself, so a function with nothing captured costs 1.
  Cost cost = 1;
  for (auto& [s, x] : f.captured) {
    auto best = ex.find_best(x, dag, s);
    if (!best) return std::nullopt;
    cost = add_cost(cost, best->first);
    children.push_back(std::move(best->second));
  }
  return std::pair<Cost, Term>{cost, dag.app(Symbol("unstable-fn"), children)};
}

// Joins the captured values and `args` into one full call, captured ones first. The sort list also
// ends with the output, so one captured value and two inputs give four sorts but three values. The
// length of `args` is not checked here and must match inputs_.
Value FunctionSort::apply(Value fn, std::span<const Value> args, EGraph& egraph) const {
  Loaded f = load(fn);
  std::vector<ArcSort> sorts;
  std::vector<Value> values;
  for (auto& [s, x] : f.captured) {
    sorts.push_back(s);
    values.push_back(x);
  }
  sorts.insert(sorts.end(), inputs_.begin(), inputs_.end());
  sorts.push_back(output_);
  values.insert(values.end(), args.begin(), args.end());
  return egraph.apply_call(f.name, sorts, values);
}

std::string FunctionSort::debug() const {
  std::string out = "FunctionSort { name: \"" + name_.str() + "\", inputs: [";
  for (size_t i = 0; i < inputs_.size(); ++i) out += (i ? ", " : "") + inputs_[i]->debug();
  return out + "], output: " + output_->debug() + ", functions: ContentStore { len: " +
         std::to_string(store_.size()) + " } }";
}

namespace {

// The constraint of "unstable-fn": a string naming the function, then captured arguments.
class UnstableFnConstraint : public TypeConstraint {
 public:
  UnstableFnConstraint(std::shared_ptr<const FunctionSort> sort, Span span) : sort_(std::move(sort)), span_(std::move(span)) {}
  // The terms are the function's name, the captured arguments and the result. When the name is a
  // literal that `info` knows as a function, its leading inputs give the sorts of the captured
  // arguments.
  std::vector<Constraint> get(const std::vector<AtomTerm>& terms, const TypeInfo& info) const override {
    const Symbol name("unstable-fn");
    // Callers pass either the term count that would fit, or 0 with `mismatch` set when the count
    // fits but the sorts differ.
    auto impossible = [&](uint64_t expected, bool mismatch) {
      Constraint c;
      c.kind = Constraint::Kind::Impossible;
      c.impossible = ImpossibleConstraint{span_, name, terms, expected, mismatch};
      return std::vector<Constraint>{c};
    };
    // The name and the result are the least there can be; this also keeps the unsigned
    // `terms.size() - 2` below from wrapping.
    if (terms.size() < 2) return impossible(2, false);
    Constraint result = Constraint::assign(terms.back(), sort_);
    const FuncType* f = nullptr;
    if (terms[0].kind == AtomTerm::Kind::Literal && terms[0].lit.kind == Literal::Kind::String)
      f = info.func(terms[0].lit.s);
    // Without a known function there are no input sorts to compare, so the captured arguments get
    // no constraint here.
    if (!f) return {Constraint::assign(terms[0], std::make_shared<StringSort>()), result};
    const auto& in = sort_->inputs();
    // Captured arguments fill the first p of the function's m inputs, and the sort's own inputs
    // must cover the rest. A function of three inputs used for a sort with one needs p = 2, which
    // makes four terms.
    const size_t p = terms.size() - 2, m = f->input.size();
    // The count that would fit, name and result included.
    if (in.size() + p != m) return impossible(m >= in.size() ? m - in.size() + 2 : 2, false);
    bool same = sort_->output()->name() == f->output->name();
    // The sort's inputs line up with the function's inputs from p on; the count check above keeps
    // `p + i` below m.
    for (size_t i = 0; same && i < in.size(); ++i) same = in[i]->name() == f->input[p + i]->name();
    if (!same) return impossible(0, true);
    std::vector<Constraint> out;
    for (size_t i = 0; i < p; ++i) out.push_back(Constraint::assign(terms[i + 1], f->input[i]));
    out.push_back(result);
    return out;
  }

 private:
  std::shared_ptr<const FunctionSort> sort_;
  Span span_;
};

// Only packs the name and the captured values, without touching the engine, so it also works where
// none is passed.
class UnstableFn : public Primitive {
 public:
  explicit UnstableFn(std::shared_ptr<const FunctionSort> sort) : sort_(std::move(sort)) {}
  Symbol name() const override { return Symbol("unstable-fn"); }
  std::unique_ptr<TypeConstraint> get_type_constraints(const Span& span) const override {
    return std::make_unique<UnstableFnConstraint>(sort_, span);
  }
  std::optional<Value> apply(std::span<const Value> args, const std::vector<ArcSort>& input, const ArcSort&,
                             EGraph*) const override {
    if (args.empty() || args.size() != input.size()) fatal("unstable-fn: argument values and sorts differ in number");
    std::vector<std::pair<ArcSort, Value>> captured;
    // Position 0 holds the function's name, so capturing starts at 1, where `input` gives the sort
    // of the argument at the same index.
    for (size_t i = 1; i < args.size(); ++i) captured.emplace_back(input[i], args[i]);
    return sort_->make(as_string_symbol(args[0]), captured);
  }

 private:
  std::shared_ptr<const FunctionSort> sort_;
};

class UnstableApp : public Primitive {
 public:
  explicit UnstableApp(std::shared_ptr<const FunctionSort> sort) : sort_(std::move(sort)) {}
  Symbol name() const override { return Symbol("unstable-app"); }
  std::unique_ptr<TypeConstraint> get_type_constraints(const Span& span) const override {
    // The order is that of a call: the function value, the arguments still to be supplied, then
    // the result.
    std::vector<ArcSort> sorts{sort_};
    sorts.insert(sorts.end(), sort_->inputs().begin(), sort_->inputs().end());
    sorts.push_back(sort_->output());
    return std::make_unique<SimpleTypeConstraint>(name(), sorts, span);
  }
  std::optional<Value> apply(std::span<const Value> args, const std::vector<ArcSort>&, const ArcSort&,
                             EGraph* egraph) const override {
    // Applying a function value needs the engine to make the call, and the pointer is dereferenced
    // below, so a null one has to stop here.
    if (!egraph) fatal("`unstable-app` is not supported yet in facts.");
    if (args.empty()) wrong_arity();
    return sort_->apply(args[0], args.subspan(1), *egraph);
  }

 private:
  std::shared_ptr<const FunctionSort> sort_;
};

}  // namespace

void FunctionSort::register_primitives(const ArcSort& self, TypeInfo& info) const {
  // The cast is unchecked, so `self` must point to a FunctionSort. Both primitives share its
  // ownership and so keep the sort and its store alive.
  auto fs = std::static_pointer_cast<const FunctionSort>(self);
  info.add_primitive(std::make_shared<UnstableFn>(fs));
  info.add_primitive(std::make_shared<UnstableApp>(fs));
}

std::expected<ArcSort, TypeError> make_function_sort(TypeInfo& info, Symbol name, const std::vector<Expr>& args,
                                                     const Span&) {
  if (args.size() != 2 || args[1].kind != Expr::Kind::Var)
    fatal("function sort must be called with list of input args and output sort");
  const Span& at = args[1].span;
  ArcSort output = info.sort(args[1].name);
  if (!output) return std::unexpected(TypeError::named(TypeError::Kind::UndefinedSort, args[1].name, at));
  std::vector<Symbol> names;
  const Expr& in = args[0];
  // An input list such as (A B) is read as a call named A with the argument B, so the head is the
  // first input sort. An empty list is the unit literal and leaves `names` empty.
  if (in.kind == Expr::Kind::Call) {
    names.push_back(in.name);
    for (auto& a : in.args) {
      if (a.kind != Expr::Kind::Var) fatal("function sort must be called with list of input sorts");
      names.push_back(a.name);
    }
  } else if (!(in.kind == Expr::Kind::Lit && in.lit.kind == Literal::Kind::Unit)) {
    fatal("function sort must be called with list of input sorts");
  }
  std::vector<ArcSort> inputs;
  for (Symbol n : names) {
    ArcSort s = info.sort(n);
    if (!s) return std::unexpected(TypeError::named(TypeError::Kind::UndefinedSort, n, at));
    inputs.push_back(std::move(s));
  }
  return std::make_shared<FunctionSort>(name, std::move(inputs), std::move(output));
}

}  // namespace velmora
