/*
 * Turns an export refusal into a coded error and quotes user-chosen names for messages and script
 * comments.
 */
#include "logic/smt_error.hpp"

#include <fmt/format.h>

#include "errors/export_codes.hpp"

namespace quorvane::logic {

errors::CodedError SmtExportError::coded() const {
  return errors::coded(errors::kSmtExportErrors, static_cast<size_t>(kind), {message});
}

std::string quoted_literal(std::string_view name) {
  std::string out = "\"";
  // Unsigned bytes keep values of 0x80 and above out of the c < 0x20 test, so UTF-8 sequences pass
  // through unchanged.
  for (unsigned char c : name) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0: out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += char(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace quorvane::logic
