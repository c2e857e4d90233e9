// Program execution: parse, desugar, type check and globals removal of one command at
// a time, then execution of its core commands.
#include <chrono>

#include <fmt/format.h>

#include "velmora/ast/desugar.hpp"
#include "velmora/engine/egraph.hpp"
#include "velmora/typecheck/typecheck.hpp"
#include "velmora/util/log.hpp"
#include "velmora/util/own_stack.hpp"

namespace velmora {

namespace {
// Stack for a deep program: room for the engine's flat work plus, per level of nesting,
// the frames of the deepest recursive stage (measured with ample margin).
constexpr size_t kBaseStackBytes = size_t(1) << 20;
// Multiplied by the nesting depth in run_program_text, so a recursive stage whose frames grow past
// this per level needs a larger value here.
constexpr size_t kStackBytesPerLevel = 4096;
}  // namespace

// The ruleset under the empty symbol exists from the start, so add_rule and the schedule check
// find it without a declaration.
EGraph::EGraph() {
  Ruleset def;
  def.name = empty_symbol();
  rulesets_.emplace(empty_symbol(), std::move(def));
}

// For names already resolved by the type checker: a missing table is a broken invariant and ends
// the run, not an error the program can expect.
Function& EGraph::function(Symbol name) {
  auto it = functions_.find(name);
  if (it == functions_.end()) fatal("no table named " + name.str());
  return it.value();
}

// Without a callback this does nothing. An interruption takes the fatal path, so the engine stays
// stopped afterwards.
void EGraph::poll_stop() {
  if (should_stop_ && should_stop_()) fatal("interrupted by the caller");
}

// The boundary where exceptions become error values. Ordinary errors come back through the
// expected result and leave the engine usable; anything thrown sets stopped_, because the tables
// may have been left halfway through a change, and later calls are then refused at the first
// check.
std::expected<std::vector<std::string>, EngineError> EGraph::run_program_text(std::optional<std::string> file_name,
                                                                                std::string text) {
  if (stopped_) return std::unexpected(EngineError::stopped("engine stopped by an earlier fatal error"));
  try {
    auto run = [&]() -> std::expected<std::vector<std::string>, EngineError> {
      auto commands = parse_program_text(parser_, std::move(file_name), std::move(text));
      if (!commands) {
        EngineError e;
        e.kind = EngineError::Kind::ParseError;
        e.parse = commands.error();
        return std::unexpected(e);
      }
      return run_program(std::move(*commands));
    };
    // The depth has to be measured before run() is called, since run() moves the text away.
    const size_t depth = deepest_nesting(text);
    if (depth < kDefaultNesting) return run();
    // The front end and the lowering recurse once per level of nesting: a deep text runs
    // on a stack sized for it, so its depth is bounded by memory, not by the C stack.
    NestingAllowance allowance(depth + 1);
    std::optional<std::expected<std::vector<std::string>, EngineError>> result;
    // The result travels through the optional because the callback returns nothing. For a depth of
    // 10000 the stack is 1048576 + 10001 * 4096 = 42012672 bytes, about 40 MiB.
    run_on_own_stack(kBaseStackBytes + (depth + 1) * kStackBytesPerLevel, [&] { result = run(); });
    return std::move(*result);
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

// The whole text is parsed already, but each command is desugared, checked and run before the next
// is looked at, so a command sees the sorts, functions and rulesets declared by those before it.
// An error ends the program there; the effects of earlier commands stay.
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
      // Echoing prints the command in its core form instead of running it. It has still been type
      // checked, so an ill-typed program fails in this mode too.
      if (echo_) {
        outputs_.push_back(core_command_text(c));
        continue;
      }
      auto r = run_command(c);
      if (interactive_) outputs_.push_back(r ? "(done)" : "(error)");
      if (!r) return std::unexpected(r.error());
    }
  }
  // Runs of empty texts shrink to one: "a", "", "", "b" comes out as "a", "", "b". An empty text
  // at the very start is kept.
  std::vector<std::string> out;
  for (auto& t : outputs_)
    if (!(t.empty() && !out.empty() && out.back().empty())) out.push_back(std::move(t));
  outputs_.clear();
  return out;
}

// Resolves the sorts and compiles the merge first and stores the table last, so an error on the
// way leaves functions_ unchanged.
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
  // What happens when a key gets a second output: a constructor unions the two, another table
  // requires them to be equal. A merge expression in the declaration overrides either choice
  // below.
  MergeKind kind = decl.subtype == FunctionSubtype::Constructor ? MergeKind::Union : MergeKind::AssertEqual;
  std::shared_ptr<const ActionProgram> program;
  if (decl.merge) {
    kind = MergeKind::Program;
    Lowerer low(type_info_, parser_.fresh_names, true);
    BindingSet env;
    // The merge expression sees exactly these two variables. Their order in the compile_actions
    // call below fixes the input slots, old in 0 and new in 1, so whoever runs the program must
    // pass the values in that order.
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
  // emplace would silently keep the existing table and drop this one, so a duplicate has to be
  // caught first.
  if (functions_.contains(decl.name))
    fatal("Typechecking should have caught function already bound: " + decl.name.str());
  functions_.emplace(decl.name, Function(decl, std::move(input), std::move(output), kind, std::move(program)));
  return {};
}

// Lowers the rule to a query and a head program, works out which fast paths the head allows, and
// only then looks for the ruleset. A rule with both a type error and an unknown ruleset therefore
// reports the type error, and no failure leaves a partly added rule.
std::expected<void, EngineError> EGraph::add_rule(Symbol name, Symbol ruleset, const RuleDef& rule) {
  auto core = lower_rule(rule, type_info_, parser_.fresh_names);
  if (!core) return std::unexpected(EngineError::of_type(core.error()));
  auto compiled = std::make_shared<CompiledRule>();
  compiled->query = build_compiled_query(core->body, query_variables(core->body));
  // The head is compiled against the query's own variable order, so that LoadInput's index is the
  // slot the query fills. Reordering vars after this point would make the actions read the wrong
  // values.
  compiled->program = compile_actions(compiled->query.vars, core->head, std::nullopt);
  compiled->lookup_union = is_lookup_union(*compiled->program);
  compiled->adds_only = adds_only(*compiled->program);
  // Collects the query slots the head loads, in ascending order and without duplicates. With three
  // variables and a head that loads slot 2, then 0, then 2 again, read is true, false, true and
  // read_slots is 0, 2. Slots left out are ones the actions never read, so matches need not store
  // them.
  std::vector<bool> read(compiled->query.vars.size(), false);
  for (const ActionOp& op : compiled->program->ops)
    if (op.kind == ActionOp::Kind::LoadInput && op.index < read.size()) read[op.index] = true;
  for (uint32_t slot = 0; slot < read.size(); ++slot)
    if (read[slot]) compiled->read_slots.push_back(slot);
  auto it = rulesets_.find(ruleset);
  if (it == rulesets_.end()) return std::unexpected(EngineError::with_name(EngineError::Kind::NoSuchRuleset, ruleset, rule.span));
  // A combined ruleset only names its members and holds no rules itself.
  if (it->second.combined)
    return std::unexpected(EngineError::with_name(EngineError::Kind::CombinedRulesetError, ruleset, rule.span));
  if (it->second.rules.contains(name)) fatal("Rule '" + name.str() + "' was already present");
  it.value().rules.emplace(name, std::move(compiled));
  return {};
}

// Runs an action outside a rule: there are no query variables, so the program is compiled with no
// inputs and starts on an empty stack. Globals are gone by now, since remove_globals rewrites each
// let before the command runs.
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
  // The lowering works on a copy, so the error below can report the facts exactly as they were
  // given.
  std::vector<Fact> copy = facts;
  CoreRule rule;
  rule.body = low.lower_facts(copy);
  const auto* eqs = type_info_.primitives(Symbol("value-eq"));
  rule = canonicalize_rule(std::move(rule), eqs->at(0));
  CompiledQuery cq = build_compiled_query(rule.body, query_variables(rule.body));
  // Built without columns, this buffer stores no values and only counts matches, which is all a
  // check needs.
  MatchBuffer found;
  MatchSink sink{found, 1, [] { return true; }};
  run_query(cq, 0, true, sink);
  if (found.size() != 0) return {};
  EngineError e;
  e.kind = EngineError::Kind::CheckError;
  e.facts = facts;
  e.span = span;
  return std::unexpected(e);
}

namespace {
// Walks the schedule depth first and reports the first unknown ruleset in program order. missing
// and where are written only when the result is false.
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

// Runs one core command on freshly rebuilt tables. If the rebuild fails, its error is returned as
// this command's and the command itself does not run. `fail` calls back into this method, so its
// inner command gets a rebuild of its own.
std::expected<void, EngineError> EGraph::run_command(const CoreCommand& cmd) {
  using K = CoreCommand::Kind;
  // The room compactions keep for tables to grow back into serves the steps of a run;
  // kept from the rebuild before a command, or past its end, it would only add to what
  // extraction and other commands hold.
  struct ReleaseSpareRoom {
    // Refers to the engine's member rather than to a copy, so after a pop has replaced the
    // engine's contents the destructor works on the restored tables.
    SymbolMap<Function>& functions;
    void operator()() {
      for (auto it = functions.begin(); it != functions.end(); ++it) it.value().release_spare_room();
    }
    // Runs on each way out of the switch, early error returns included, so a new case needs no
    // cleanup of its own.
    ~ReleaseSpareRoom() { (*this)(); }
  } release_spare_room{functions_};
  const auto rebuild_start = std::chrono::steady_clock::now();
  auto rebuilt = rebuild();
  if (!rebuilt) return std::unexpected(rebuilt.error());
  release_spare_room();
  if (*rebuilt > 0)
    log_at(LogLevel::Info, "velmora", "Rebuild before command: {:10}ms",
           std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - rebuild_start)
               .count());
  switch (cmd.kind) {
    case K::SetOption: {
      if (cmd.name.text() == "iteration_limit") {
        // The sign is tested before the cast below: -1 would otherwise turn into the largest
        // 64-bit limit.
        if (cmd.value.kind != Expr::Kind::Lit || cmd.value.lit.kind != Literal::Kind::Int || cmd.value.lit.i < 0)
          return std::unexpected(EngineError::stopped("iteration_limit must be a non-negative integer"));
        iteration_limit_ = uint64_t(cmd.value.lit.i);
        log_at(LogLevel::Info, "velmora", "Set option {} to {}", cmd.name.text(), expr_text(cmd.value));
        return {};
      }
      // Bad options are reported with the kind Stopped, so `fail` passes them on instead of
      // counting them as an expected failure.
      if (cmd.name.text() != "interactive_mode")
        return std::unexpected(EngineError::stopped(fmt::format("Unknown option '{}'", cmd.name.text())));
      if (cmd.value.kind != Expr::Kind::Lit || cmd.value.lit.kind != Literal::Kind::Int)
        return std::unexpected(EngineError::stopped("interactive_mode must be an integer"));
      interactive_ = cmd.value.lit.i != 0;
      log_at(LogLevel::Info, "velmora", "Set option {} to {}", cmd.name.text(), expr_text(cmd.value));
      return {};
    }
    case K::Sort: log_at(LogLevel::Info, "velmora", "Declared sort {}.", cmd.name.text()); return {};
    case K::Function: {
      auto r = declare_function(cmd.decl);
      if (r) log_at(LogLevel::Info, "velmora", "Declared function {}.", cmd.decl.name.text());
      return r;
    }
    case K::AddRuleset:
    case K::CombinedRuleset: {
      if (rulesets_.contains(cmd.name)) fatal("Ruleset '" + cmd.name.str() + "' was already present");
      Ruleset r;
      r.name = cmd.name;
      r.combined = cmd.kind == K::CombinedRuleset;
      r.members = cmd.members;
      rulesets_.emplace(cmd.name, std::move(r));
      log_at(LogLevel::Info, "velmora", "Declared ruleset {}.", cmd.name.text());
      return {};
    }
    case K::Rule: {
      auto r = add_rule(cmd.name, cmd.ruleset, cmd.rule);
      if (r) log_at(LogLevel::Info, "velmora", "Declared rule {}.", cmd.name.text());
      return r;
    }
    case K::Action: return run_top_level_action(cmd.action);
    case K::RunSchedule: {
      Symbol missing;
      Span where;
      // The whole schedule is checked before its first step, so an unknown name deep inside it
      // cannot surface after earlier steps have changed the tables.
      if (!schedule_rulesets_exist(cmd.schedule, rulesets_, missing, where))
        return std::unexpected(EngineError::with_name(EngineError::Kind::NoSuchRuleset, missing, where));
      RunReport report = execute_schedule(cmd.schedule);
      if (log_enabled(LogLevel::Info)) {
        log_at(LogLevel::Info, "velmora", "Ran schedule {}.", schedule_text(cmd.schedule));
        log_at(LogLevel::Info, "velmora", "Report: {}", report.text());
      }
      // The report is merged into the totals before it is moved into recent_; the other order
      // would merge a moved-from report.
      overall_.merge(report);
      recent_ = std::move(report);
      return {};
    }
    case K::PrintStats:
      outputs_.push_back("Overall statistics:\n" + overall_.text());
      log_at(LogLevel::Info, "velmora", "{}", outputs_.back());
      return {};
    case K::Check: {
      auto r = check_facts(cmd.facts, cmd.span);
      if (r && log_enabled(LogLevel::Info))
        for (auto& f : cmd.facts) log_at(LogLevel::Info, "velmora", "Checked fact {}.", fact_text(f));
      return r;
    }
    case K::PrintFunction:
    case K::PrintSize: {
      auto r = cmd.kind == K::PrintFunction ? print_function(cmd.name, cmd.count) : print_table_sizes(cmd.opt_name);
      // The print methods are given only the name, so an unbound function's error gets its place
      // in the source here. Other errors pass through unchanged.
      if (!r && r.error().kind == EngineError::Kind::TypeError &&
          r.error().type_error.kind == TypeError::Kind::UnboundFunction) {
        EngineError e = r.error();
        e.type_error.span = cmd.span;
        return std::unexpected(e);
      }
      return r;
    }
    case K::Input: return read_fact_file(cmd.name, cmd.file, cmd.span);
    case K::Output: return write_output_file(cmd.span, cmd.file, cmd.exprs);
    case K::Push:
      for (uint64_t i = 0; i < cmd.count; ++i) push_state();
      log_at(LogLevel::Info, "velmora", "Pushed {} levels.", cmd.count);
      return {};
    case K::Pop:
      // Levels are popped one at a time and not counted beforehand: with two saved levels, a pop
      // of three restores both and then fails, leaving the outermost state in place. cmd stays
      // valid throughout because its owner is outside the engine being replaced.
      for (uint64_t i = 0; i < cmd.count; ++i) {
        if (!pop_state()) {
          EngineError e;
          e.kind = EngineError::Kind::Pop;
          e.span = cmd.span;
          return std::unexpected(e);
        }
      }
      log_at(LogLevel::Info, "velmora", "Popped {} levels.", cmd.count);
      return {};
    case K::Fail: {
      // The inner command runs on the live engine with nothing saved, so whatever it changed
      // before failing stays.
      auto r = run_command(cmd.inner.at(0));
      // A stop of the run is not the failure `fail` expects: it ends the program.
      if (!r && r.error().kind == EngineError::Kind::Stopped) return r;
      if (r) {
        EngineError e;
        e.kind = EngineError::Kind::ExpectFail;
        e.span = cmd.span;
        return std::unexpected(e);
      }
      if (log_enabled(LogLevel::Info)) log_at(LogLevel::Info, "velmora", "Command failed as expected: {}", r.error().text());
      return {};
    }
  }
  return {};
}

// The snapshot is taken before it is appended, so the saved_ inside it lists only the earlier
// levels. Those are shared pointers, so older snapshots are shared and not copied again.
void EGraph::push_state() { saved_.push_back(std::make_shared<const EGraph>(*this)); }

// Returns false when no level is left. There is no pop_back: the restored engine brings back its
// own, shorter saved_.
bool EGraph::pop_state() {
  if (saved_.empty()) return false;
  // A copy is needed because the snapshot is const and may be shared with other levels, and
  // because assigning to *this below replaces the very list that holds it.
  EGraph restored = *saved_.back();
  // These members outlive a pop: texts not yet returned, the last extraction, the run statistics
  // and the caller's stop callback. A new member that should survive must be moved across here
  // too, or it falls back to its value at the push, as iteration_limit_ does.
  restored.outputs_ = std::move(outputs_);
  restored.last_extract_ = std::move(last_extract_);
  restored.overall_ = std::move(overall_);
  restored.recent_ = std::move(recent_);
  restored.should_stop_ = std::move(should_stop_);
  *this = std::move(restored);
  return true;
}

}  // namespace velmora
