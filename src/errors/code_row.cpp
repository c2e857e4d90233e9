/*
 * Builds error text in two steps: a template's slots are filled in one left-to-right scan, then
 * the finished text is framed with its code and optional hint.
 */
#include "errors/code_row.hpp"

#include "base/internal_error.hpp"

namespace quorvane::errors {

std::string fill_slots(std::string_view message_template,
                       std::initializer_list<std::string_view> values) {
  constexpr std::string_view kSlot = "{}";
  std::string out;
  out.reserve(message_template.size());
  auto next_value = values.begin();
  std::size_t pos = 0;
  for (;;) {
    const std::size_t slot = message_template.find(kSlot, pos);
    if (slot == std::string_view::npos) break;
    if (next_value == values.end()) {
      fatal("error message template has more slots than values: " + std::string(message_template));
    }
    out.append(message_template.substr(pos, slot - pos));
    out.append(*next_value++);
    // The search resumes in the template, never in the output, so text inserted from a value is
    // not scanned again.
    pos = slot + kSlot.size();
  }
  // Values left over after the last slot are refused too, so a call with a surplus argument cannot
  // silently lose it.
  if (next_value != values.end()) {
    fatal("error message template has fewer slots than values: " + std::string(message_template));
  }
  out.append(message_template.substr(pos));
  return out;
}

std::string format_exception_message(std::string_view code, std::string_view display,
                                     std::optional<std::string_view> remediation) {
  std::string out;
  // The 3 counts "[" and "] "; the 14 counts the line break plus "Remediation: ".
  out.reserve(code.size() + display.size() + 3 + (remediation ? remediation->size() + 14 : 0));
  out.append("[").append(code).append("] ").append(display);
  if (remediation) out.append("\nRemediation: ").append(*remediation);
  return out;
}

}  // namespace quorvane::errors
