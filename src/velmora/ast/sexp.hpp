#pragma once
// S-expression reader of the rule language.
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "velmora/ast/ast.hpp"

namespace velmora {

struct ParseError {
  Span span;
  std::string message;
};

// Forms nested deeper than the current limit are refused: the stages after the reader
// recurse once per level. The limit is kDefaultNesting on an ordinary stack; a program
// run measures its text, moves to a stack sized for it and raises the limit to match.
constexpr size_t kDefaultNesting = 1000;
size_t nesting_limit();
// Raises the limit for the current thread while alive.
class NestingAllowance {
 public:
  explicit NestingAllowance(size_t levels);
  ~NestingAllowance();
  NestingAllowance(const NestingAllowance&) = delete;
  NestingAllowance& operator=(const NestingAllowance&) = delete;

 private:
  size_t saved_;
};
// The deepest nesting of parentheses in program text, outside strings and comments.
size_t deepest_nesting(std::string_view text);

struct SExpr {
  enum class Kind { List, Literal, Atom };
  Kind kind = Kind::List;
  Span span;
  std::vector<SExpr> items;
  velmora::Literal lit;
  Symbol atom;
};

std::expected<std::vector<SExpr>, ParseError> read_all_sexps(std::shared_ptr<const SourceFile> file);

// Accessors used by the parsers; they throw ParseFailure, which parse_program_text catches.
struct ParseFailure {
  ParseError error;
};
[[noreturn]] void parse_fail(const Span& span, std::string message);
Symbol as_atom(const SExpr& e, const char* what);
struct CallView {
  Symbol head;
  std::span<const SExpr> rest;  // the items after the head, viewed in place
  Span span;
};
CallView as_call(const SExpr& e, const char* what);
const std::vector<SExpr>& as_list(const SExpr& e, const char* what);
uint64_t as_uint(const SExpr& e, const char* what);
std::string as_string(const SExpr& e, const char* what);

}  // namespace velmora
