#pragma once
// The rule engine: state of one use, program execution, schedules, rebuilding,
// the action machine and rule search.
#include <array>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "velmora/ast/parse.hpp"
#include "velmora/core/core.hpp"
#include "velmora/db/function.hpp"
#include "velmora/db/termdag.hpp"
#include "velmora/db/unionfind.hpp"
#include "velmora/engine/error.hpp"
#include "velmora/engine/match_buffer.hpp"
#include "velmora/typecheck/type_info.hpp"

namespace velmora {

struct ActionOp {
  enum class Kind { PushLiteral, LoadLocal, LoadInput, CallFunction, CallPrimitive, ChangeTop, SetRow, UnionTop, ExtractTop, Abort };
  Kind kind = Kind::Abort;
  Literal lit;
  uint32_t index = 0;
  Symbol func;
  SpecializedPrimitive prim;
  uint32_t arity = 0;
  ChangeKind change = ChangeKind::Delete;
  ArcSort sort;
  std::string message;
};

struct ActionProgram {
  std::vector<ActionOp> ops;
};

struct CompiledQuery {
  Query query;
  std::vector<AtomTerm> vars;            // tuple slot order
  std::vector<std::vector<uint32_t>> occurrences;  // function-atom numbers per variable
  std::unordered_map<uint32_t, size_t> slots;      // variable name id -> tuple slot
  std::vector<const Atom*> function_atoms() const;
  int slot_of(Symbol name) const;
};

struct CompiledRule {
  CompiledQuery query;
  std::shared_ptr<const ActionProgram> program;
  std::vector<uint32_t> read_slots;  // query slots the program loads, ascending
  // The program only loads, looks up (or makes) e-nodes and unions (run_lookup_union).
  bool lookup_union = false;
  // Running the program changes no existing row: it only adds rows and unions e-classes.
  bool adds_only = false;
};

struct Ruleset {
  bool combined = false;
  Symbol name;
  SymbolMap<std::shared_ptr<const CompiledRule>> rules;
  std::vector<Symbol> members;
};

using Duration = std::chrono::nanoseconds;

struct RunReport {
  SymbolMap<Duration> rule_search_time, rule_apply_time, ruleset_search_time, ruleset_apply_time,
      ruleset_rebuild_time;
  SymbolMap<uint64_t> rule_match_count;
  bool changed = false;

  // Adds b's times and counts (b's new keys after this report's own).
  void merge(const RunReport& b);
  std::string text() const;
};

struct ExtractReport {
  bool variants = false;
  Cost cost = 0;
  std::vector<Term> terms;  // the best term, or the variants
  std::shared_ptr<TermDag> dag;
};

struct SearchResult {
  MatchBuffer matches;
  bool matched = false;
};
using SearchResults = SymbolMap<SearchResult>;

// Where a query puts its matches: the join pushes each into `matches` itself, and calls
// `check` whenever their number becomes a multiple of `every` (a power of two); `check`
// may apply and empty the buffer, and returns true to stop the query.
struct MatchSink {
  MatchBuffer& matches;
  size_t every;
  std::function<bool()> check;
  // Whether every row the search reads stays live until the next rebuild (its matches only
  // add rows and union e-classes): the search may then index rows ahead of it.
  bool rows_stay = false;
};

class EGraph {
 public:
  EGraph();

  // Parses and runs a program; returns the output texts or the first error. Fatal stops
  // (violated invariants, panics, interruption) come back as EngineError::Kind::Stopped,
  // after which the engine refuses further programs.
  std::expected<std::vector<std::string>, EngineError> run_program_text(std::optional<std::string> file_name,
                                                                         std::string text);
  std::expected<std::vector<std::string>, EngineError> run_program(std::vector<Command> commands);

  // Polled between run steps, rebuild passes and rule applications; returning true stops
  // the current program with an error. Keeps the engine independent of any budget system.
  void set_stop_callback(std::function<bool()> cb) { should_stop_ = std::move(cb); }
  void set_seminaive(bool on) { seminaive_ = on; }
  // In echo mode a program's desugared, type-resolved commands are appended to the
  // outputs as text instead of being run.
  void set_echo_commands(bool on) { echo_ = on; }

  // Caps on the e-graph's size. Once one is passed, rule application stops and every
  // later run step does nothing, so the program goes on (extraction included) with the
  // e-graph it has: the run ends cleanly instead of exhausting memory.
  struct SizeLimits {
    std::optional<uint64_t> nodes;  // live rows of all tables
    std::optional<uint64_t> bytes;  // estimated bytes of the tables and their indexes
  };
  void set_size_limits(SizeLimits limits) { limits_ = limits; }
  bool size_limit_reached() const { return limit_reached_; }
  uint64_t node_count() const;
  uint64_t estimated_bytes() const;

  // Read access for tests and tools.
  const SymbolMap<Function>& functions() const { return functions_; }
  UnionFind& union_find() { return uf_; }
  uint32_t timestamp() const { return timestamp_; }
  const std::optional<ExtractReport>& last_extraction() const { return last_extract_; }
  const TypeInfo& type_info() const { return type_info_; }
  const RunReport& overall_report() const { return overall_; }
  // Time spent rebuilding (restoring congruence) since the engine was made.
  Duration rebuild_time() const { return rebuild_time_; }
  // The parser state, where a host registers its user macros.
  Parser& parser() { return parser_; }
  // The join program of every rule over all current rows, one instruction per line.
  std::string rule_plans_text();

  // ---- used by the action machine, extraction and the sorts ----
  Function& function(Symbol name);
  std::expected<std::pair<Cost, Term>, EngineError> extract(Value v, TermDag& dag, const ArcSort& sort);
  std::vector<Term> extract_variants(const ArcSort& sort, Value v, size_t n, TermDag& dag);
  std::expected<void, EngineError> run_actions(std::vector<Value>& stack, std::span<const Value> inputs,
                                               const ActionProgram& program);
  // Runs the one call of `name` on `values`, resolved for `sorts` (the arguments' sorts
  // then the result's), as an action with its full effects; any failure is fatal.
  Value apply_call(Symbol name, const std::vector<ArcSort>& sorts, std::span<const Value> values);
  // A missing row makes a new e-class or the unit value; none when the table has no default.
  std::optional<Value> call_function(Function& f, std::span<const Value> key) {
    return call_function(f, key, hash_tuple(key));
  }
  std::optional<Value> call_function(Function& f, std::span<const Value> key, uint64_t hash);
  // The missing row of `key` (of tuple hash `hash`) in a table whose output is an e-class:
  // a new e-class, filed as the row's output.
  Value make_class_row(Function& f, std::span<const Value> key, uint64_t hash) {
    const Value id{uf_.make_set()};
    f.insert_absent(key, hash, id, timestamp_);
    return id;
  }
  void union_all(std::span<const Value> values, const Sort& sort) { uf_.union_all(values, sort.name()); }
  // Rule heads of loads, e-node lookups and unions only run without the general machine:
  // resolved beforehand (resolve_lookup_union) into their effects in program order, the
  // lookups (each making its row when missing) and the unions. The loads vanish: each
  // argument is a place in the plan's frame, which holds the match's slots that the head
  // reads (in the order of the rule's read_slots), then the lookups' results, then the
  // literals. At most kLookupUnionStack values are live.
  static constexpr size_t kLookupUnionStack = 16;
  bool is_lookup_union(const ActionProgram& program);
  struct LookupUnionStep {
    Function* table = nullptr;  // a lookup; a union when null
    const Sort* sort = nullptr;  // a union's
    Symbol sort_name;  // a union's, resolved once for every match
    uint32_t begin = 0, count = 0;  // its arguments
    uint32_t result = 0;  // where a lookup's result goes in the frame
    uint32_t ahead = kNotAhead;  // which of a hint's lookups this one is (0 or 1)
    static constexpr uint32_t kNotAhead = 2;
  };
  struct LookupUnionPlan {
    std::vector<LookupUnionStep> steps;
    std::vector<uint32_t> args;
    std::vector<Value> frame;  // the literals in place; a match's frame starts as a copy
  };
  // The plan for matches of `width` slots, of which the head reads `read_slots` (ascending).
  LookupUnionPlan resolve_lookup_union(const ActionProgram& program, std::span<const uint32_t> read_slots, size_t width);
  // What applying a match learnt ahead of time about the first two lookups of the rule
  // head: the first one's tuple hash and, when its row was already there, its output
  // (written into the match's frame) and the second one's tuple hash, then the second
  // one's output when its row was there too. A row found stays with that output while
  // such heads run: they only add rows and union e-classes.
  struct LookupHint {
    struct Lookup {
      bool known = false;  // its key, so its hash, was known ahead
      bool found = false;  // its output is in the match's frame
      const Value* key = nullptr;  // when known: the key, in the batch's keys
      uint64_t hash = 0;
    };
    std::array<Lookup, 2> lookups;
  };
  // Runs the plan from step `from` on the match in the first slots of `frame` (the steps
  // before it are lookups whose results the frame holds already).
  void run_lookup_union(const LookupUnionPlan& plan, Value* frame, const LookupHint* hint, size_t from);
  std::shared_ptr<const ActionProgram> compile_actions(const std::vector<AtomTerm>& inputs,
                                                       const std::vector<CoreAction>& actions,
                                                       const std::optional<AtomTerm>& target);

 private:
  friend class Extractor;
  std::expected<void, EngineError> run_command(const CoreCommand& cmd);
  std::expected<void, EngineError> declare_function(const FunctionDecl& decl);
  std::expected<void, EngineError> add_rule(Symbol name, Symbol ruleset, const RuleDef& rule);
  std::expected<void, EngineError> run_top_level_action(const Action& action);
  std::expected<void, EngineError> check_facts(const std::vector<Fact>& facts, const Span& span);
  RunReport execute_schedule(const Schedule& s);
  RunReport run_schedule(const Span& span, Symbol ruleset, const std::optional<std::vector<Fact>>& until);
  void search_rules(Symbol ruleset, RunReport& report, SearchResults& results);
  void apply_matches(Symbol ruleset, RunReport& report, const SearchResults& results);
  // Runs the rule's actions on its matches in order; false when a size limit ended that.
  bool apply_rule(Symbol name, const CompiledRule& rule, const SearchResult& found);
  // apply_rule for a head of lookups and unions.
  bool apply_lookup_union(const CompiledRule& rule, const SearchResult& found);
  // Whether a rule head only loads, looks tables up (a missing row is made, or the run
  // fails), calls primitives that never touch the engine and unions e-classes.
  static bool adds_only(const ActionProgram& program);
  // Whether applying the ruleset's rules only adds rows and unions e-classes.
  bool appends_only(const Ruleset& rs) const;
  // search_rules then apply_matches for such a ruleset, without holding all matches.
  void search_and_apply(const Ruleset& rs, RunReport& report);
  std::expected<uint64_t, EngineError> rebuild();
  std::expected<uint64_t, EngineError> rebuild_pass();
  uint64_t apply_deferred_merges(Symbol table, const std::vector<DeferredMerge>& merges);
  std::expected<void, EngineError> print_function(Symbol name, uint64_t n);
  std::expected<void, EngineError> print_table_sizes(std::optional<Symbol> name);
  std::expected<void, EngineError> read_fact_file(Symbol table, const std::string& file, const Span& span);
  std::expected<void, EngineError> write_output_file(const Span& span, const std::string& file,
                                                     const std::vector<Expr>& exprs);
  void push_state();
  bool pop_state();
  void poll_stop();
  // Records and returns whether a size limit has been passed.
  bool over_size_limits();
  bool matches_over_size_limits(uint64_t match_bytes);

  // Query evaluation.
  CompiledQuery build_compiled_query(const Query& q, const std::vector<AtomTerm>& vars) const;
  // Reads the rows with timestamps below end_ts only: a search ends it at the current
  // timestamp, so rows that actions add meanwhile stay unseen.
  void run_query(const CompiledQuery& q, uint32_t split_ts, bool include_subsumed, MatchSink& sink,
                 uint32_t end_ts = kAllTs);
  std::string plan_text(const CompiledQuery& q);

  Parser parser_;
  std::vector<std::shared_ptr<const EGraph>> saved_;
  UnionFind uf_;
  SymbolMap<Function> functions_;
  SymbolMap<Ruleset> rulesets_;
  SymbolMap<uint32_t> last_run_;
  TypeInfo type_info_;
  RunReport overall_;
  Duration rebuild_time_{0};
  std::optional<RunReport> recent_;
  std::vector<std::string> outputs_;
  std::optional<ExtractReport> last_extract_;
  uint32_t timestamp_ = 0;
  bool interactive_ = false;
  bool echo_ = false;
  // Set by the option iteration_limit: no repeat or saturation runs more iterations.
  std::optional<uint64_t> iteration_limit_;
  bool seminaive_ = true;
  SizeLimits limits_;
  bool limit_reached_ = false;
  bool stopped_ = false;
  std::function<bool()> should_stop_;
};

}  // namespace velmora
