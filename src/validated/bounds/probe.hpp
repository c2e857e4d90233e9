#pragma once
// Whether the validated-bounds operations can bound an expression at all:
// decided structurally (every construct has a Taylor-model rule), never from a
// trial box, so a domain violation on one box never makes an expression look
// supported or unsupported.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kernel/pool.hpp"

namespace quorvane {

struct SymbolsAndHeads {
  std::vector<ExprId> symbols;                         // ascending, each once
  std::vector<std::pair<std::string, size_t>> heads;  // (name, argument count), in walk order
};

SymbolsAndHeads collect_symbols_and_heads(const ExprPool& pool, ExprId expr);
// Nothing when supported; otherwise the text of the construct without a rule,
// worded as the evaluator's refusal words it.
std::optional<std::string> bounds_supported(const ExprPool& pool, ExprId expr);
// The function names of the expression, sorted bytewise, each once.
std::vector<std::string> bounds_functions(const ExprPool& pool, ExprId expr);

}  // namespace quorvane
