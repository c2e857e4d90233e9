#pragma once
// The plain, fully parenthesised one-line text of an expression: the text form
// used by messages, logs, reports and every sort by text.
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

// Returns false when the sink refused a write (the text so far stays in the sink).
bool plain_print(const ExprPool& pool, ExprId id, TextSink& sink);
std::string plain_text(const ExprPool& pool, ExprId id);

// A printer's text, cut (ending in "…") past kPlainTextLimit; shared by every printer.
using PrintFn = bool (*)(const ExprPool&, ExprId, TextSink&);
std::string bounded_text(PrintFn print, const ExprPool& pool, ExprId id);
std::vector<std::string> bounded_texts(PrintFn print, const ExprPool& pool, std::span<const ExprId> ids);
std::vector<std::string> plain_texts(const ExprPool& pool, std::span<const ExprId> ids);
bool plain_text_less(const ExprPool& pool, ExprId a, ExprId b);

const char* predicate_kind_text(PredicateKind k);
std::string i64_to_decimal(int64_t v);
// Natural-number text of a sum/product of non-negative integers and one bound variable.
std::optional<std::string> write_infix_sum_product(const ExprPool& pool, ExprId id, ExprId var,
                                                   std::string_view var_name);

}  // namespace quorvane
