// Run reports and table printouts.
#include <algorithm>

#include <fmt/format.h>

#include "velmora/db/extract.hpp"
#include "velmora/engine/egraph.hpp"
#include "velmora/util/log.hpp"

namespace velmora {

namespace {
// A key found only in `b` is created in `a` with a zero value by `operator[]` before the addition,
// so no entry is lost.
template <class V>
void add_into(SymbolMap<V>& a, const SymbolMap<V>& b) {
  for (auto& [k, v] : b) a[k] += v;
}
// Truncates: 1.9 ms becomes 1.
uint64_t millis(Duration d) { return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()); }
double seconds(Duration d) { return double(d.count()) / 1e9; }
// Reads a missing key as a zero value without inserting it, which lets the const `text()` use it.
template <class V>
V get_or(const SymbolMap<V>& m, Symbol k) {
  auto it = m.find(k);
  return it == m.end() ? V{} : it->second;
}
}  // namespace

void RunReport::merge(const RunReport& b) {
  add_into(rule_search_time, b.rule_search_time);
  add_into(rule_apply_time, b.rule_apply_time);
  add_into(ruleset_search_time, b.ruleset_search_time);
  add_into(rule_match_count, b.rule_match_count);
  add_into(ruleset_apply_time, b.ruleset_apply_time);
  add_into(ruleset_rebuild_time, b.ruleset_rebuild_time);
  // One changed part marks the whole sum as changed, and that is what keeps the loops in
  // `execute_schedule` going.
  changed = changed || b.changed;
}

// Rules come first, cheapest to costliest, then rulesets in the order they were first seen. A rule
// gets a line only if it has a search or apply time; a match count alone gives it none.
std::string RunReport::text() const {
  std::vector<Symbol> rules;
  auto add_keys = [](std::vector<Symbol>& out, const SymbolMap<Duration>& m) {
    for (auto& [k, v] : m)
      if (std::find(out.begin(), out.end(), k) == out.end()) out.push_back(k);
  };
  add_keys(rules, rule_search_time);
  add_keys(rules, rule_apply_time);
  // Each time is cut to whole milliseconds before adding, so 0.9 ms of search plus 0.9 ms of apply
  // sorts as 0. Ties keep the order in which the keys were collected.
  std::stable_sort(rules.begin(), rules.end(), [&](Symbol a, Symbol b) {
    return millis(get_or(rule_search_time, a)) + millis(get_or(rule_apply_time, a)) <
           millis(get_or(rule_search_time, b)) + millis(get_or(rule_apply_time, b));
  });
  std::string out;
  for (Symbol r : rules) {
    std::string name = r.str();
    std::replace(name.begin(), name.end(), '\n', ' ');
    if (name.size() > 80) {
      // `name[cut]` is the first byte dropped. If a three-byte character fills bytes 79 to 81,
      // byte 80 is a continuation byte, so the cut moves back to 79 and the character is dropped
      // whole.
      size_t cut = 80;
      while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;  // keep characters whole
      name = name.substr(0, cut) + "...";
    }
    out += fmt::format("Rule {}: search {:.3f}s, apply {:.3f}s, num matches {}\n", name,
                       seconds(get_or(rule_search_time, r)), seconds(get_or(rule_apply_time, r)),
                       get_or(rule_match_count, r));
  }
  std::vector<Symbol> sets;
  add_keys(sets, ruleset_search_time);
  add_keys(sets, ruleset_apply_time);
  add_keys(sets, ruleset_rebuild_time);
  for (Symbol s : sets)
    out += fmt::format("Ruleset {}: search {:.3f}s, apply {:.3f}s, rebuild {:.3f}s\n", s.text(),
                       seconds(get_or(ruleset_search_time, s)), seconds(get_or(ruleset_apply_time, s)),
                       seconds(get_or(ruleset_rebuild_time, s)));
  return out;
}

// An unknown table is returned as an error, while a value without a term is fatal. The text goes
// to `outputs_` even when no row is printed, as "(" and ")" on two lines.
std::expected<void, EngineError> EGraph::print_function(Symbol name, uint64_t n) {
  auto it = functions_.find(name);
  if (it == functions_.end())
    return std::unexpected(EngineError::of_type(TypeError::named(TypeError::Kind::UnboundFunction, name, Span())));
  TermDag dag;
  Extractor ex(*this, dag);
  Function& f = it.value();
  const bool unit_output = f.output_sort()->name() == Symbol("Unit");
  std::string text = "(\n";
  uint64_t printed = 0;
  const bool logging = log_enabled(LogLevel::Info);
  if (logging) log_at(LogLevel::Info, "velmora", "Printing up to {} tuples of table {}: ", n, name.text());
  // Rows that are not live do not count towards `n`: with rows live, dead, live and `n` = 2, both
  // live rows are printed.
  for (size_t p = 0; p < f.rows().size() && printed < n; ++p) {
    if (!f.rows()[p].live()) continue;
    ++printed;
    std::vector<Value> inputs;
    f.rows()[p].inputs_into(inputs);
    Value output = f.rows()[p].output();
    std::vector<Term> children;
    for (size_t i = 0; i < inputs.size(); ++i) {
      auto best = ex.find_best(inputs[i], dag, f.input_sorts()[i]);
      if (!best) fatal("no term for an e-class while printing " + name.str());
      children.push_back(std::move(best->second));
    }
    Term row = dag.app(name, children);
    text += "   " + dag.term_text(row);
    if (!unit_output) {
      auto best = ex.find_best(output, dag, f.output_sort());
      if (!best) fatal("no term for an e-class while printing " + name.str());
      text += " -> " + dag.term_text(best->second);
    }
    text += "\n";
    // Logs only the row just added. The search starts before the final newline and finds the one
    // ending the previous line; the opening "(\n" guarantees there is one for the first row.
    if (logging) log_at(LogLevel::Info, "velmora", "{}", std::string_view(text).substr(text.rfind('\n', text.size() - 2) + 1));
  }
  if (logging && printed == 0) log_at(LogLevel::Info, "velmora", "   (none)");
  outputs_.push_back(text + ")\n");
  return {};
}

// A given name yields the bare count. Without one, every table is listed by name in a single
// output with no newline at the end, such as "a: 2\nb: 0".
std::expected<void, EngineError> EGraph::print_table_sizes(std::optional<Symbol> name) {
  if (name) {
    auto it = functions_.find(*name);
    if (it == functions_.end())
      return std::unexpected(EngineError::of_type(TypeError::named(TypeError::Kind::UnboundFunction, *name, Span())));
    outputs_.push_back(std::to_string(it->second.live_rows()));
    return {};
  }
  std::vector<std::pair<std::string, size_t>> sizes;
  for (auto& [n, f] : functions_) sizes.emplace_back(n.str(), f.live_rows());
  std::stable_sort(sizes.begin(), sizes.end(), [](auto& a, auto& b) { return a.first < b.first; });
  std::string text;
  for (size_t i = 0; i < sizes.size(); ++i) {
    log_at(LogLevel::Info, "velmora", "Function {} has size {}", sizes[i].first, sizes[i].second);
    text += fmt::format("{}{}: {}", i ? "\n" : "", sizes[i].first, sizes[i].second);
  }
  outputs_.push_back(text);
  return {};
}

}  // namespace velmora
