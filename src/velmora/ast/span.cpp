/*
 * Keeps a stretch of source text, or a place in an internal file, behind a shared immutable record
 * that copies of a span share. A default span has no record and counts as Kind::Panic, which
 * string and display treat as fatal. Source positions are stored as byte offsets; display turns
 * them into lines and columns by scanning the text from its start.
 */
#include "velmora/ast/span.hpp"

#include <fmt/format.h>

#include "velmora/util/common.hpp"

namespace velmora {

Span Span::source(std::shared_ptr<const SourceFile> file, size_t start, size_t end) {
  // The bounds are half-open byte offsets, so end may equal the text size. The later substr calls
  // rely on start <= end; file must not be null, as it is read here.
  if (start > end || end > file->contents.size()) fatal("span outside its source text");
  Span s;
  s.d_ = std::make_shared<const Data>(Data{Kind::Source, std::move(file), start, end, {}, 0, 0});
  return s;
}

Span Span::internal(std::string file, uint32_t line, uint32_t column) {
  Span s;
  s.d_ = std::make_shared<const Data>(Data{Kind::Internal, nullptr, 0, 0, std::move(file), line, column});
  return s;
}

Span::Kind Span::kind() const { return d_ ? d_->kind : Kind::Panic; }

std::string Span::string() const {
  if (kind() == Kind::Panic) fatal("Span::Panic in Span::String");
  if (kind() == Kind::Internal) fatal("internal span has no source text");
  return d_->file->contents.substr(d_->start, d_->end - d_->start);
}

namespace {
size_t utf8_len(unsigned char c) {
  if (c < 0x80) return 1;
  if ((c >> 5) == 0x6) return 2;
  if ((c >> 4) == 0xE) return 3;
  if ((c >> 3) == 0x1E) return 4;
  // A stray continuation or invalid byte counts as one character, so the scan in position still
  // moves on.
  return 1;
}
struct LineCol {
  size_t line, col;
};
// Columns count characters, not bytes.
LineCol position(const std::string& text, size_t offset) {
  LineCol lc{1, 1};
  size_t i = 0;
  while (i < offset && i < text.size()) {
    unsigned char c = text[i];
    if (c == '\n') {
      ++lc.line;
      lc.col = 1;
    } else {
      ++lc.col;
    }
    i += utf8_len(c);
  }
  return lc;
}
}  // namespace

std::optional<std::string> Span::file_name() const {
  if (kind() != Kind::Source) return std::nullopt;
  return d_->file->name;
}

std::string Span::display() const {
  switch (kind()) {
    case Kind::Panic:
      fatal("display of Span::Panic");
    case Kind::Internal:
      return fmt::format("At {}:{} of {}", d_->line, d_->column, d_->internal_file);
    case Kind::Source:
      break;
  }
  const std::string& text = d_->file->contents;
  LineCol a = position(text, d_->start);
  LineCol b = a;
  // The printed end is the last character covered, not the one after it: bytes 0 to 2 of "abc"
  // show as 1:1-2. An empty span keeps b equal to a.
  if (d_->end > d_->start) {
    // Start of the character that ends at byte `end`.
    size_t last = d_->end - 1;
    while (last > d_->start && (static_cast<unsigned char>(text[last]) & 0xC0) == 0x80) --last;
    b = position(text, last);
  }
  std::string body = text.substr(d_->start, d_->end - d_->start);
  const auto& name = d_->file->name;
  if (name) {
    if (a.line == b.line) return fmt::format("In {}:{}-{} of {}: {}", a.line, a.col, b.col, *name, body);
    return fmt::format("In {}:{}-{}:{} of {}: {}", a.line, a.col, b.line, b.col, *name, body);
  }
  if (a.line == b.line) return fmt::format("In {}:{}-{}: {}", a.line, a.col, b.col, body);
  return fmt::format("In {}:{}-{}:{}: {}", a.line, a.col, b.line, b.col, body);
}

}  // namespace velmora
