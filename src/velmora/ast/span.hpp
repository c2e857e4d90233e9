#pragma once
// Source spans of rule-language items and their display.
#include <memory>
#include <optional>
#include <string>

namespace velmora {

struct SourceFile {
  std::optional<std::string> name;
  std::string contents;
};

class Span {
 public:
  enum class Kind { Panic, Source, Internal };
  Span() = default;  // Span::Panic
  static Span source(std::shared_ptr<const SourceFile> file, size_t start, size_t end);
  static Span internal(std::string file, uint32_t line, uint32_t column);

  Kind kind() const;
  // The covered text; only Source spans have one.
  std::string string() const;
  // "In L:C-C of file: text" and its variants; "At line:col of file" for internal spans.
  std::string display() const;
  // The name of the program file a source span lies in; none for text without a file.
  std::optional<std::string> file_name() const;

 private:
  struct Data {
    Kind kind;
    std::shared_ptr<const SourceFile> file;
    size_t start = 0, end = 0;
    std::string internal_file;
    uint32_t line = 0, column = 0;
  };
  std::shared_ptr<const Data> d_;
};

}  // namespace velmora
