// Program execution: parse, desugar, type check and globals removal of one command at
// a time, then execution of its core commands.
#include <fmt/format.h>

#include "velmora/ast/desugar.hpp"
#include "velmora/engine/egraph.hpp"
#include "velmora/typecheck/typecheck.hpp"

namespace velmora {

EGraph::EGraph() {
  Ruleset def;
  def.name = empty_symbol();
  rulesets_.emplace(empty_symbol(), std::move(def));
}

Function& EGraph::function(Symbol name) {
  auto it = functions_.find(name);
  if (it == functions_.end()) fatal("no table named " + name.str());
  return it.value();
}

void EGraph::poll_stop() {
  if (should_stop_ && should_stop_()) fatal("interrupted by the caller");
}

std::expected<std::vector<std::string>, EngineError> EGraph::run_program_text(std::optional<std::string> file_name,
                                                                                std::string text) {
  if (stopped_) return std::unexpected(EngineError::stopped("engine stopped by an earlier fatal error"));
  try {
    auto commands = parse_program_text(parser_, std::move(file_name), std::move(text));
    if (!commands) {
      EngineError e;
      e.kind = EngineError::Kind::ParseError;
      e.parse = commands.error();
      return std::unexpected(e);
    }
    return run_program(std::move(*commands));
  } catch (const FatalError& f) {
    stopped_ = true;
    return std::unexpected(EngineError::stopped(f.what()));
  } catch (const std::bad_alloc&) {
    stopped_ = true;
    return std::unexpected(EngineError::stopped("out of memory"));
  } catch (const std::exception& e) {
    // A library check (index out of range and the like) is a violated invariant too.
    stopped_ = true;
    return std::unexpected(EngineError::stopped(std::string("internal error: ") + e.what()));
  }
}

std::expected<std::vector<std::string>, EngineError> EGraph::run_program(std::vector<Command> commands) {
  for (auto& command : commands) {
    std::vector<Command> one;
    one.push_back(std::move(command));
    auto core = desugar_program(std::move(one), parser_, seminaive_);
    if (!core) {
      EngineError e;
      e.kind = EngineError::Kind::ParseError;
      e.parse = core.error();
      return std::unexpected(e);
    }
    TypeChecker checker(type_info_, parser_.fresh_names);
    auto typed = checker.typecheck_program(*core);
    if (!typed) return std::unexpected(EngineError::of_type(typed.error()));
    std::vector<CoreCommand> ready;
    for (auto& c : *typed)
      for (auto& r : remove_globals(c, parser_.fresh_names)) ready.push_back(std::move(r));
    for (auto& c : ready) {
      auto r = run_command(c);
      if (interactive_) outputs_.push_back(r ? "(done)" : "(error)");
      if (!r) return std::unexpected(r.error());
    }
  }
  std::vector<std::string> out;
  for (auto& t : outputs_)
    if (!(t.empty() && !out.empty() && out.back().empty())) out.push_back(std::move(t));
  outputs_.clear();
  return out;
}

std::expected<void, EngineError> EGraph::declare_function(const FunctionDecl& decl) {
  std::vector<ArcSort> input;
  for (Symbol s : decl.schema.input) {
    ArcSort sort = type_info_.sort(s);
    if (!sort) return std::unexpected(EngineError::of_type(TypeError::named(TypeError::Kind::UndefinedSort, s, decl.span)));
    input.push_back(sort);
  }
  ArcSort output = type_info_.sort(decl.schema.output);
  if (!output)
    return std::unexpected(
        EngineError::of_type(TypeError::named(TypeError::Kind::UndefinedSort, decl.schema.output, decl.span)));
  MergeKind kind = decl.subtype == FunctionSubtype::Constructor ? MergeKind::Union : MergeKind::AssertEqual;
  std::shared_ptr<const ActionProgram> program;
  if (decl.merge) {
    kind = MergeKind::Program;
    Lowerer low(type_info_, parser_.fresh_names, true);
    BindingSet env;
    AtomTerm old_v = AtomTerm::var(decl.span, Symbol("old"), output);
    AtomTerm new_v = AtomTerm::var(decl.span, Symbol("new"), output);
    env.add(old_v);
    env.add(new_v);
    Expr merge = *decl.merge;
    std::vector<CoreAction> actions;
    auto result = low.lower_action_expr(merge, env, actions);
    if (!result) return std::unexpected(EngineError::of_type(result.error()));
    program = compile_actions({old_v, new_v}, actions, *result);
  }
  if (functions_.contains(decl.name))
    fatal("Typechecking should have caught function already bound: " + decl.name.str());
  functions_.emplace(decl.name, Function(decl, std::move(input), std::move(output), kind, std::move(program)));
  return {};
}

std::expected<void, EngineError> EGraph::add_rule(Symbol name, Symbol ruleset, const RuleDef& rule) {
  auto core = lower_rule(rule, type_info_, parser_.fresh_names);
  if (!core) return std::unexpected(EngineError::of_type(core.error()));
  auto compiled = std::make_shared<CompiledRule>();
  compiled->query = build_compiled_query(core->body, query_variables(core->body));
  compiled->program = compile_actions(compiled->query.vars, core->head, std::nullopt);
  auto it = rulesets_.find(ruleset);
  if (it == rulesets_.end()) return std::unexpected(EngineError::with_name(EngineError::Kind::NoSuchRuleset, ruleset, rule.span));
  if (it->second.combined)
    return std::unexpected(EngineError::with_name(EngineError::Kind::CombinedRulesetError, ruleset, rule.span));
  if (it->second.rules.contains(name)) fatal("Rule '" + name.str() + "' was already present");
  it.value().rules.emplace(name, std::move(compiled));
  return {};
}

std::expected<void, EngineError> EGraph::run_top_level_action(const Action& action) {
  if (action.kind == Action::Kind::Let)
    fatal("Globals should have been desugared away: " + action.name.str() + " = " + expr_text(action.e1));
  Lowerer low(type_info_, parser_.fresh_names, true);
  std::vector<Action> acts{action};
  BindingSet env;
  auto core = low.lower_actions(acts, env);
  if (!core) return std::unexpected(EngineError::of_type(core.error()));
  auto program = compile_actions({}, *core, std::nullopt);
  std::vector<Value> stack;
  return run_actions(stack, {}, *program);
}

std::expected<void, EngineError> EGraph::check_facts(const std::vector<Fact>& facts, const Span& span) {
  Lowerer low(type_info_, parser_.fresh_names, true);
  std::vector<Fact> copy = facts;
  CoreRule rule;
  rule.body = low.lower_facts(copy);
  const auto* eqs = type_info_.primitives(Symbol("value-eq"));
  rule = canonicalize_rule(std::move(rule), eqs->at(0));
  CompiledQuery cq = build_compiled_query(rule.body, query_variables(rule.body));
  bool found = false;
  const size_t expected = cq.vars.size();
  run_query(cq, 0, true, [&](std::span<const Value> tuple) {
    if (tuple.size() != expected) fatal("assertion failed: tuple length");
    found = true;
    return true;
  });
  if (found) return {};
  EngineError e;
  e.kind = EngineError::Kind::CheckError;
  e.facts = facts;
  e.span = span;
  return std::unexpected(e);
}

namespace {
bool schedule_rulesets_exist(const Schedule& s, const SymbolMap<Ruleset>& rulesets, Symbol& missing, Span& where) {
  if (s.kind == Schedule::Kind::Run && !rulesets.contains(s.ruleset)) {
    missing = s.ruleset;
    where = s.span;
    return false;
  }
  for (auto& item : s.items)
    if (!schedule_rulesets_exist(item, rulesets, missing, where)) return false;
  return true;
}
}  // namespace

std::expected<void, EngineError> EGraph::run_command(const CoreCommand& cmd) {
  using K = CoreCommand::Kind;
  if (auto r = rebuild(); !r) return std::unexpected(r.error());
  switch (cmd.kind) {
    case K::SetOption: {
      if (cmd.name.text() == "iteration_limit") {
        if (cmd.value.kind != Expr::Kind::Lit || cmd.value.lit.kind != Literal::Kind::Int || cmd.value.lit.i < 0)
          return std::unexpected(EngineError::stopped("iteration_limit must be a non-negative integer"));
        iteration_limit_ = uint64_t(cmd.value.lit.i);
        return {};
      }
      if (cmd.name.text() != "interactive_mode")
        return std::unexpected(EngineError::stopped(fmt::format("Unknown option '{}'", cmd.name.text())));
      if (cmd.value.kind != Expr::Kind::Lit || cmd.value.lit.kind != Literal::Kind::Int)
        return std::unexpected(EngineError::stopped("interactive_mode must be an integer"));
      interactive_ = cmd.value.lit.i != 0;
      return {};
    }
    case K::Sort: return {};
    case K::Function: return declare_function(cmd.decl);
    case K::AddRuleset:
    case K::CombinedRuleset: {
      if (rulesets_.contains(cmd.name)) fatal("Ruleset '" + cmd.name.str() + "' was already present");
      Ruleset r;
      r.name = cmd.name;
      r.combined = cmd.kind == K::CombinedRuleset;
      r.members = cmd.members;
      rulesets_.emplace(cmd.name, std::move(r));
      return {};
    }
    case K::Rule: return add_rule(cmd.name, cmd.ruleset, cmd.rule);
    case K::Action: return run_top_level_action(cmd.action);
    case K::RunSchedule: {
      Symbol missing;
      Span where;
      if (!schedule_rulesets_exist(cmd.schedule, rulesets_, missing, where))
        return std::unexpected(EngineError::with_name(EngineError::Kind::NoSuchRuleset, missing, where));
      RunReport report = execute_schedule(cmd.schedule);
      overall_ = overall_.merged_with(report);
      recent_ = std::move(report);
      return {};
    }
    case K::PrintStats: outputs_.push_back("Overall statistics:\n" + overall_.text()); return {};
    case K::Check: return check_facts(cmd.facts, cmd.span);
    case K::PrintFunction:
    case K::PrintSize: {
      auto r = cmd.kind == K::PrintFunction ? print_function(cmd.name, cmd.count) : print_table_sizes(cmd.opt_name);
      if (!r && r.error().kind == EngineError::Kind::TypeError &&
          r.error().type_error.kind == TypeError::Kind::UnboundFunction) {
        EngineError e = r.error();
        e.type_error.span = cmd.span;
        return std::unexpected(e);
      }
      return r;
    }
    case K::Output:
    case K::Input:
      return std::unexpected(EngineError::stopped(cmd.span.display() + "\nfact and term files are not supported by this engine"));
    case K::Push:
      for (uint64_t i = 0; i < cmd.count; ++i) push_state();
      return {};
    case K::Pop:
      for (uint64_t i = 0; i < cmd.count; ++i) {
        if (!pop_state()) {
          EngineError e;
          e.kind = EngineError::Kind::Pop;
          e.span = cmd.span;
          return std::unexpected(e);
        }
      }
      return {};
    case K::Fail: {
      auto r = run_command(cmd.inner.at(0));
      if (r) {
        EngineError e;
        e.kind = EngineError::Kind::ExpectFail;
        e.span = cmd.span;
        return std::unexpected(e);
      }
      return {};
    }
  }
  return {};
}

void EGraph::push_state() { saved_.push_back(std::make_shared<const EGraph>(*this)); }

bool EGraph::pop_state() {
  if (saved_.empty()) return false;
  EGraph restored = *saved_.back();
  restored.outputs_ = std::move(outputs_);
  restored.last_extract_ = std::move(last_extract_);
  restored.overall_ = std::move(overall_);
  restored.recent_ = std::move(recent_);
  restored.should_stop_ = std::move(should_stop_);
  *this = std::move(restored);
  return true;
}

}  // namespace velmora
