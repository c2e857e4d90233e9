#pragma once
// Command parser of the rule language and the parser state with its fresh names.
#include <expected>
#include <memory>
#include <optional>
#include <span>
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

struct Parser;

// A user macro: the items after its head and the span of the whole form become an
// expansion (commands, actions or one expression) or a parse error.
template <class Expansion>
class UserMacro {
 public:
  virtual ~UserMacro() = default;
  virtual std::expected<Expansion, ParseError> expand(std::span<const SExpr> rest, const Span& span,
                                                      Parser& parser) const = 0;
};
template <class Expansion>
using MacroTable = SymbolMap<std::shared_ptr<const UserMacro<Expansion>>>;

// The parser state owned by the engine. The parse functions look a form's head up in
// the matching macro table before the built-in keywords; the engine itself registers
// no macros, a host embedding it may.
struct Parser {
  MacroTable<std::vector<Command>> command_macros;
  MacroTable<std::vector<Action>> action_macros;
  MacroTable<Expr> expr_macros;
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
