#pragma once
// Command parser of the rule language and the parser state with its fresh names.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "velmora/ast/ast.hpp"
#include "velmora/ast/sexp.hpp"

namespace velmora {

// Fresh names "$" + base + counter, shared by desugaring, type checking and global removal.
struct FreshNames {
  std::string reserved_prefix = "$";
  uint64_t count = 0;
  Symbol fresh(std::string_view base);
};

// The parser state owned by the engine. The system registers no user macros, so the
// macro tables are not modelled.
struct Parser {
  FreshNames fresh_names;
};

std::expected<std::vector<Command>, ParseError> parse_program_text(Parser& parser,
                                                                   std::optional<std::string> file_name,
                                                                   std::string text);

// Element parsers (throw ParseFailure; parse_program_text catches it).
std::vector<Command> parse_command(Parser& p, const SExpr& form);
Expr parse_expr(Parser& p, const SExpr& form);
Fact parse_fact(Parser& p, const SExpr& form);
std::vector<Action> parse_actions(Parser& p, const SExpr& form);
Schedule parse_schedule(Parser& p, const SExpr& form);

}  // namespace velmora
