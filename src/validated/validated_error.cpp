/*
 * Builds an error's text by replacing the first {} in the message row picked by its variant index
 * with the carried text.
 */
#include "validated/validated_error.hpp"

#include <string_view>

namespace quorvane {

std::string ValidatedError::message() const {
  const std::string_view tmpl = errors::kValidatedRows[variant_index()].message;
  const size_t at = tmpl.find("{}");
  if (at == std::string_view::npos) return std::string(tmpl);
  std::string out(tmpl.substr(0, at));
  out += text();
  out += tmpl.substr(at + 2);
  return out;
}

}  // namespace quorvane
