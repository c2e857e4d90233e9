#pragma once
// Desugaring of surface commands into core commands.
#include <expected>
#include <vector>

#include "velmora/ast/ast.hpp"
#include "velmora/ast/parse.hpp"

namespace velmora {

// Includes nested deeper than this are refused (a file that includes itself would
// otherwise be desugared forever).
constexpr int kMaxIncludeDepth = 64;

std::expected<std::vector<CoreCommand>, ParseError> desugar_program(std::vector<Command> commands, Parser& parser,
                                                                    bool seminaive, int include_depth = 0);
std::expected<std::vector<CoreCommand>, ParseError> desugar_command(Command command, Parser& parser,
                                                                    bool seminaive, int include_depth = 0);
Symbol rule_name_of(const Command& c);

}  // namespace velmora
