#pragma once
// The error value of validated numerics: five variants, each carrying one
// text, in the order of the E-VALIDATED code table.
#include <string>
#include <variant>

#include "errors/algebra_codes.hpp"

namespace quorvane {

struct ValidatedError {
  struct NoRule { std::string text; };
  struct UnboundSymbol { std::string text; };
  struct DomainViolation { std::string text; };
  struct NotFinite { std::string text; };
  struct InvalidRequest { std::string text; };
  std::variant<NoRule, UnboundSymbol, DomainViolation, NotFinite, InvalidRequest> kind;

  static ValidatedError no_rule(std::string t) { return {NoRule{std::move(t)}}; }
  static ValidatedError unbound(std::string t) { return {UnboundSymbol{std::move(t)}}; }
  static ValidatedError domain(std::string t) { return {DomainViolation{std::move(t)}}; }
  static ValidatedError not_finite(std::string t) { return {NotFinite{std::move(t)}}; }
  static ValidatedError invalid(std::string t) { return {InvalidRequest{std::move(t)}}; }

  // Position in the validated-numerics code table.
  size_t variant_index() const { return kind.index(); }
  bool is_domain_or_not_finite() const {
    return std::holds_alternative<DomainViolation>(kind) || std::holds_alternative<NotFinite>(kind);
  }
  const std::string& text() const {
    return std::visit([](const auto& v) -> const std::string& { return v.text; }, kind);
  }
  std::string code() const { return std::string(errors::kValidatedRows[variant_index()].code); }
  std::string message() const;
};

}  // namespace quorvane
