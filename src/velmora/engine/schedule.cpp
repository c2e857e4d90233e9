// Schedules, run steps, rule search and application, and rebuilding.
#include <fmt/format.h>

#include <algorithm>

#include "velmora/engine/egraph.hpp"
#include "velmora/util/log.hpp"

namespace velmora {

namespace {
using Clock = std::chrono::steady_clock;
Duration since(Clock::time_point t) { return std::chrono::duration_cast<Duration>(Clock::now() - t); }
void add_time(SymbolMap<Duration>& m, Symbol k, Duration d) { m[k] += d; }
// A search's sink checks (polls the caller, and the limits or a full chunk) every this
// many matches.
constexpr size_t kSearchCheckEvery = 4096;
}  // namespace

// Recurses through the schedule tree and sums the reports of the steps. The `changed` flag of each
// body's report decides whether the loop around it goes on.
RunReport EGraph::execute_schedule(const Schedule& s) {
  RunReport total;
  switch (s.kind) {
    case Schedule::Kind::Saturate:
      // With no iteration limit, the loop goes on until a pass changes nothing. A run step past a
      // size limit reports no change, so it ends here too.
      for (uint64_t i = 0; !iteration_limit_ || i < *iteration_limit_; ++i) {
        poll_stop();
        RunReport r = execute_schedule(s.items.at(0));
        total.merge(r);
        if (!r.changed) break;
      }
      return total;
    case Schedule::Kind::Repeat:
      // The smaller of the count and the limit wins: count 10 with limit 3 runs at most 3 passes.
      // Without a limit, `value_or` compares the count with itself.
      for (uint64_t i = 0; i < std::min(s.count, iteration_limit_.value_or(s.count)); ++i) {
        poll_stop();
        RunReport r = execute_schedule(s.items.at(0));
        total.merge(r);
        if (!r.changed) break;
      }
      return total;
    case Schedule::Kind::Run: return run_schedule(s.span, s.ruleset, s.until);
    case Schedule::Kind::Sequence:
      // Each item runs even if the one before it changed nothing, and a change in one of them
      // marks the whole sequence as changed.
      for (auto& item : s.items) total.merge(execute_schedule(item));
      return total;
  }
  return total;
}

uint64_t EGraph::node_count() const {
  uint64_t n = 0;
  for (auto& [name, f] : functions_) n += f.live_rows();
  return n;
}

uint64_t EGraph::estimated_bytes() const {
  uint64_t n = uf_.bytes();
  for (auto& [name, f] : functions_) n += f.estimated_bytes();
  return n;
}

// The flag is sticky: once set, the answer is true without measuring again. Being exactly at a
// limit is still allowed.
bool EGraph::over_size_limits() {
  if (!limit_reached_ && ((limits_.nodes && node_count() > *limits_.nodes) ||
                          (limits_.bytes && estimated_bytes() > *limits_.bytes)))
    limit_reached_ = true;
  return limit_reached_;
}

// Matches held in a buffer are not part of any table's size, so their bytes are added here.
// Setting the shared flag also makes `apply_matches` skip the rules that follow.
bool EGraph::matches_over_size_limits(uint64_t match_bytes) {
  if (!limit_reached_ && limits_.bytes && estimated_bytes() + match_bytes > *limits_.bytes) limit_reached_ = true;
  return limit_reached_;
}

// The timestamps separate old rows from new ones. If the step starts at 5, the rebuild stamps its
// rows 5, the search reads rows below 6, and rows stamped 6 count as inserted by this step. The
// clock then moves to 7, so the next rebuild stamps later than this step.
RunReport EGraph::run_schedule(const Span& span, Symbol ruleset, const std::optional<std::vector<Fact>>& until) {
  poll_stop();
  RunReport report;
  // Past a size limit a run step changes nothing, which also ends repeats and saturations.
  if (over_size_limits()) return report;
  auto start = Clock::now();
  auto rebuilt = rebuild();
  if (!rebuilt) fatal("Unsoundness detected during rebuild. Exiting: " + rebuilt.error().text());
  add_time(report.ruleset_rebuild_time, ruleset, since(start));
  ++timestamp_;
  // Checked after the rebuild, so the facts are tested with pending unions already worked into the
  // tables. Returning here leaves the report unchanged, which also ends an enclosing loop.
  if (until && check_facts(*until, span)) {
    if (log_enabled(LogLevel::Info)) {
      std::string facts;
      for (auto& f : *until) facts += (facts.empty() ? "" : " ") + fact_text(f);
      log_at(LogLevel::Info, "velmora", "Breaking early because of facts:\n {}!", facts);
    }
    return report;
  }
  if (log_enabled(LogLevel::Debug)) {
    log_at(LogLevel::Debug, "velmora", "database size: {}", node_count());
    log_at(LogLevel::Debug, "velmora", "Made {} updates", *rebuilt);
  }
  // Taken after the rebuild, so that unions made by the rebuild itself do not count as a change by
  // the rules.
  const uint64_t unions_before = uf_.union_count();
  RunReport step;
  // Rulesets that only add are applied while they are searched. Others, combined ones included,
  // need all matches collected first, because their actions could alter what a later search sees.
  // An unknown name also takes the second path and is fatal there.
  if (auto rs = rulesets_.find(ruleset); rs != rulesets_.end() && appends_only(rs->second)) {
    search_and_apply(rs->second, step);
  } else {
    SearchResults results;
    search_rules(ruleset, step, results);
    apply_matches(ruleset, step, results);
  }
  bool inserted = false;
  for (auto& [name, f] : functions_) inserted = inserted || f.max_ts() >= timestamp_;
  // Either sign is enough: a rule may union two existing classes without adding a row, or add a
  // row without a union.
  step.changed = inserted || uf_.union_count() != unions_before;
  report.merge(step);
  ++timestamp_;
  return report;
}

// Only reads `last_run_`; `apply_matches` moves it forward later. Results are keyed by rule name
// in one map shared by all members of a combined ruleset, whose own time includes that of its
// members.
void EGraph::search_rules(Symbol ruleset, RunReport& report, SearchResults& results) {
  auto it = rulesets_.find(ruleset);
  if (it == rulesets_.end()) fatal("ruleset does not exist: " + ruleset.str());
  const Ruleset& rs = it->second;
  auto start = Clock::now();
  if (rs.combined) {
    for (Symbol m : rs.members) search_rules(m, report, results);
  } else {
    for (auto& [name, rule] : rs.rules) {
      auto rule_start = Clock::now();
      auto lr = last_run_.find(name);
      // A split of 0 means the rule has not run yet, so `run_query` makes one pass over all rows
      // instead of looking only for matches that involve new ones.
      uint32_t split = lr == last_run_.end() ? 0 : lr->second;
      SearchResult res{MatchBuffer(rule->read_slots)};
      // A search can find far more matches than the e-graph has rows (every pair
      // of a class's members): it polls the caller and ends at the size limits,
      // counting the matches held so far.
      MatchSink sink{res.matches, kSearchCheckEvery, [&] {
                       poll_stop();
                       return matches_over_size_limits(res.matches.bytes());
                     }};
      run_query(rule->query, split, false, sink, timestamp_);
      res.matched = res.matches.size() != 0;
      add_time(report.rule_search_time, name, since(rule_start));
      results[name] = std::move(res);
    }
  }
  add_time(report.ruleset_search_time, ruleset, since(start));
}

// Needs the results `search_rules` collected for the same ruleset; a rule without an entry is
// fatal.
void EGraph::apply_matches(Symbol ruleset, RunReport& report, const SearchResults& results) {
  auto it = rulesets_.find(ruleset);
  if (it == rulesets_.end()) fatal("ruleset does not exist: " + ruleset.str());
  auto start = Clock::now();
  if (it->second.combined) {
    // Iterates over a copy, so the loop does not depend on `rulesets_` staying as it is while
    // actions run.
    std::vector<Symbol> members = it->second.members;
    for (Symbol m : members) apply_matches(m, report, results);
    add_time(report.ruleset_apply_time, ruleset, since(start));
    return;
  }
  auto rules = it->second.rules;
  for (auto& [name, rule] : rules) {
    // Skipped rules keep their old `last_run_`, so the rows they have not handled still count as
    // new to them.
    if (limit_reached_) break;
    auto res = results.find(name);
    if (res == results.end()) fatal("no search result for rule " + name.str());
    if (!rule->query.vars.empty()) report.rule_match_count[name] += res->second.matches.size();
    // Rows this step adds carry the same timestamp, so they fall on the new side of the rule's
    // next split.
    last_run_[name] = timestamp_;
    auto apply_start = Clock::now();
    apply_rule(name, *rule, res->second);
    add_time(report.rule_apply_time, name, since(apply_start));
  }
  add_time(report.ruleset_apply_time, ruleset, since(start));
}

// Every match is decoded into the same `tuple`, which `run_one` passes to the actions. On the
// general path, false means a size limit stopped the work before all matches were applied.
bool EGraph::apply_rule(Symbol name, const CompiledRule& rule, const SearchResult& found) {
  if (rule.lookup_union) return apply_lookup_union(rule, found);
  std::vector<Value> tuple(rule.query.vars.size()), stack;
  auto run_one = [&] {
    stack.clear();
    if (auto r = run_actions(stack, tuple, *rule.program); !r)
      fatal(fmt::format("error while running actions for {}: {}", name.text(), r.error().text()));
  };
  // Without variables all matches are alike, so the actions run once however many were found.
  if (tuple.empty()) {
    if (found.matched) run_one();
    return true;
  }
  bool whole = true;
  found.matches.for_each(tuple, [&](size_t i) {
    if (i % 4096 == 4095) poll_stop();
    // The size check walks all tables, so it is made only every 256 matches, first at index 255.
    // If it fails there, 255 matches have been applied and this one is not.
    if (i % 256 == 255 && over_size_limits()) return whole = false;
    run_one();
    return true;
  });
  return whole;
}

// An allow list: an operation not named here makes the rule count as not only adding, which sends
// its ruleset down the slower path that searches everything first.
bool EGraph::adds_only(const ActionProgram& program) {
  for (const ActionOp& op : program.ops) {
    switch (op.kind) {
      case ActionOp::Kind::PushLiteral:
      case ActionOp::Kind::LoadLocal:
      case ActionOp::Kind::LoadInput:
      case ActionOp::Kind::CallFunction:
      case ActionOp::Kind::UnionTop: break;
      case ActionOp::Kind::CallPrimitive: {
        // Other primitives (function values, multiset maps) may run actions of their own.
        const Primitive* p = op.prim.primitive.get();
        if (!dynamic_cast<const SimplePrimitive*>(p) && !dynamic_cast<const AllEqualPrimitive*>(p)) return false;
        break;
      }
      default: return false;
    }
  }
  return true;
}

bool EGraph::appends_only(const Ruleset& rs) const {
  if (rs.combined) return false;
  for (auto& [name, rule] : rs.rules)
    if (!rule->adds_only) return false;
  return true;
}

void EGraph::search_and_apply(const Ruleset& rs, RunReport& report) {
  // Matches are applied in chunks as the search finds them. The search reads only rows
  // older than the current timestamp, and applying these rules only adds rows and
  // unions e-classes, so every rule still sees the database as it was before the step:
  // matches and their order are those of searching all rules first.
  constexpr size_t kChunk = size_t(1) << 14;
  const auto start = Clock::now();
  Duration applying{0};
  std::vector<uint64_t> compactions;
  for (auto& [name, f] : functions_) compactions.push_back(f.compactions());
  // The running search relies on rows keeping their positions, so each table's compaction count
  // must still equal the one taken at the start. Counts are matched by position, which needs
  // `functions_` to keep its tables and their order.
  auto check_rows_kept = [&] {
    size_t k = 0;
    for (auto& [name, f] : functions_)
      if (f.compactions() != compactions[k++]) fatal("a table moved its rows during a search");
  };
  for (auto& [name, rule] : rs.rules) {
    if (limit_reached_) break;
    const auto rule_start = Clock::now();
    Duration rule_applying{0};
    auto lr = last_run_.find(name);
    const uint32_t split = lr == last_run_.end() ? 0 : lr->second;
    // Must follow the reading of `split`: otherwise the split would equal the end of the search
    // range and leave no new rows to find.
    last_run_[name] = timestamp_;
    const size_t width = rule->query.vars.size();
    SearchResult chunk{MatchBuffer(rule->read_slots)};
    uint64_t count = 0;
    // Applies what the buffer holds and starts a fresh one, so the sink counts from zero again.
    // The time is kept apart because this runs inside the search.
    auto apply_chunk = [&] {
      const auto t = Clock::now();
      chunk.matched = chunk.matched || chunk.matches.size() != 0;
      const bool whole = apply_rule(name, *rule, chunk);
      check_rows_kept();
      count += chunk.matches.size();
      chunk.matches = MatchBuffer(rule->read_slots);
      rule_applying += since(t);
      return whole;
    };
    bool stopped = false;
    MatchSink sink{chunk.matches, kSearchCheckEvery, [&] {
                     poll_stop();
                     // Checks come every 4096 matches, so a chunk of 16384 is applied at the
                     // fourth. Rules without variables wait for the final call, which keeps their
                     // actions to a single run.
                     if (width == 0 || chunk.matches.size() < kChunk) return false;
                     stopped = !apply_chunk();
                     return stopped;
                   },
                   true};
    run_query(rule->query, split, false, sink, timestamp_);
    // Applies the remainder that never filled a chunk, unless a size limit already ended the rule.
    if (!stopped) apply_chunk();
    if (width != 0) report.rule_match_count[name] += count;
    // Applying happened within the measured span, so it is taken out: 10 ms in total with 4 ms of
    // applying leaves 6 ms of search.
    add_time(report.rule_search_time, name, since(rule_start) - rule_applying);
    add_time(report.rule_apply_time, name, rule_applying);
    applying += rule_applying;
  }
  add_time(report.ruleset_search_time, rs.name, since(start) - applying);
  add_time(report.ruleset_apply_time, rs.name, applying);
}

// Repeats passes because a union can make further rows equal. Passes with 3, 1 and 0 unions return
// 4; the last one shows that nothing is left to do.
std::expected<uint64_t, EngineError> EGraph::rebuild() {
  const auto start = Clock::now();
  // The destructor adds the elapsed time on every way out, including the early return of an error.
  struct AddTime {
    Duration& total;
    Clock::time_point start;
    ~AddTime() { total += since(start); }
  } add_time{rebuild_time_, start};
  uf_.promote_staged_ids();
  uint64_t total = 0;
  for (;;) {
    poll_stop();
    auto n = rebuild_pass();
    if (!n) return n;
    log_at(LogLevel::Debug, "velmora", "{} rebuilds?", *n);
    uf_.promote_staged_ids();
    total += *n;
    if (*n == 0) break;
  }
  return total;
}

// Merge programs run only after every table has been rebuilt, since they may insert into tables
// and would otherwise do so while the loop is still walking them.
std::expected<uint64_t, EngineError> EGraph::rebuild_pass() {
  uint64_t count = 0;
  std::vector<std::pair<Symbol, std::vector<DeferredMerge>>> deferred;
  for (auto it = functions_.begin(); it != functions_.end(); ++it) {
    auto r = it.value().rebuild(uf_, timestamp_);
    if (!r) return std::unexpected(r.error());
    count += r->unions;
    if (!r->deferred.empty()) deferred.emplace_back(it->first, std::move(r->deferred));
  }
  for (auto& [name, merges] : deferred) count += apply_deferred_merges(name, merges);
  return count;
}

// Returns only the unions these merges caused, which `rebuild` needs to decide on another pass.
uint64_t EGraph::apply_deferred_merges(Symbol table, const std::vector<DeferredMerge>& merges) {
  const uint64_t before = uf_.union_count();
  Function& f = function(table);
  if (f.merge_kind() != MergeKind::Program) return 0;
  auto program = f.merge_program();
  std::vector<Value> stack;
  for (auto& m : merges) {
    stack.clear();
    const Value inputs[2] = {m.old_value, m.new_value};
    if (auto r = run_actions(stack, inputs, *program); !r) fatal("merge program failed: " + r.error().text());
    if (stack.empty()) fatal("merges should produce a value");
    Value merged = stack.back();
    // Looks the table up again, so no reference has to outlive the program's run. The row gets the
    // current timestamp, which `run_schedule` then passes, so the coming search sees it.
    function(table).insert(m.inputs, merged, timestamp_);
  }
  return uf_.union_count() - before;
}

}  // namespace velmora
