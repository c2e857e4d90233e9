#pragma once
// The three printers of an expression, with parallel names:
// - plain: the fully parenthesised one-line text of str(), messages, logs,
//   reports and every sort by text;
// - unicode: readable text with Greek letters, superscripts, radicals and
//   parentheses only where precedence needs them;
// - latex: math-mode source whose every symbol and function name is escaped.
// All three run on one explicit stack of pieces (deep nesting cannot overflow
// the native stack) and write through a sink (a shared DAG cannot produce an
// unbounded text).
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/pool.hpp"

namespace quorvane {

// Where printers write. A write that returns false ends printing.
class TextSink {
 public:
  virtual ~TextSink() = default;
  virtual bool write(std::string_view s) = 0;
};

// Appends to a string, refusing the first write that would pass `limit` bytes.
class StringSink final : public TextSink {
 public:
  explicit StringSink(std::string& out, size_t limit = SIZE_MAX) : out_(out), limit_(limit) {}
  bool write(std::string_view s) override;

 private:
  std::string& out_;
  size_t limit_;
};

// Texts longer than this are cut (and end in "…"): a heavily shared DAG can
// stand for a tree whose text would not fit in memory.
inline constexpr size_t kPlainTextLimit = size_t(1) << 26;

// Stream the text into the sink; false when the sink refused a write (the text so far stays in the sink).
bool plain_print(const ExprPool& pool, ExprId id, TextSink& sink);
bool unicode_print(const ExprPool& pool, ExprId id, TextSink& sink);
bool latex_print(const ExprPool& pool, ExprId id, TextSink& sink);

// The whole text, cut (ending in "…") past kPlainTextLimit bytes.
std::string plain_text(const ExprPool& pool, ExprId id);

// An expression named inside a message (a refusal, a decline, a failed
// check) is cut at this many bytes, ending in "…": the message points at the
// input rather than reproducing it, and printing stops at the cap, so a graph
// of sixty shared squarings costs what a short expression does.
inline constexpr size_t kMessageTextLimit = 300;

// The plain text of id for a message: plain_text cut at kMessageTextLimit.
std::string message_text(const ExprPool& pool, ExprId id);
std::string unicode_text(const ExprPool& pool, ExprId id);
std::string latex_text(const ExprPool& pool, ExprId id);

std::vector<std::string> plain_texts(const ExprPool& pool, std::span<const ExprId> ids);
std::vector<std::string> unicode_texts(const ExprPool& pool, std::span<const ExprId> ids);
std::vector<std::string> latex_texts(const ExprPool& pool, std::span<const ExprId> ids);

bool plain_text_less(const ExprPool& pool, ExprId a, ExprId b);

// The plain operator text of a predicate kind ("<", "≤", "∧", "True" ...).
const char* predicate_kind_text(PredicateKind k);
std::string i64_to_decimal(int64_t v);
// Natural-number text of a sum/product of non-negative integers and one bound variable.
std::optional<std::string> write_infix_sum_product(const ExprPool& pool, ExprId id, ExprId var,
                                                   std::string_view var_name);

}  // namespace quorvane
