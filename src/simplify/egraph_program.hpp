#pragma once
// The rule program the e-graph simplifier hands to the engine: a datatype of
// terms, the rulesets, the input term, a phased schedule and one extraction.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

struct EgraphConfig {
  std::optional<uint64_t> node_limit;
  std::optional<uint64_t> iter_limit;
  uint64_t shrink_iters = 5;
  uint64_t explore_iters = 3;
  uint64_t const_fold_iters = 3;
  bool include_trig_rules = true;
  bool include_log_exp_rules = true;
  bool disjoint_schedule = true;
};

// The whole program text around `term`, line by line as the configuration selects:
// the prelude (options, datatype, rulesets) followed by the schedule of `term`.
std::string egraph_program_text(const EgraphConfig& config, std::string_view term);
std::string egraph_program_prelude(const EgraphConfig& config);
std::string egraph_program_schedule(const EgraphConfig& config, std::string_view term);

}  // namespace quorvane
