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

// Deeper nesting is refused so that the recursive parser stages stay within the stack.
constexpr size_t kMaxNesting = 1000;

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
