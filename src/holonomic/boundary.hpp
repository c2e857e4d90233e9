#pragma once
// The boundary verdict of a Zeilberger certificate: whether summing the
// telescoping identity over k_lo(n)..k_hi(n) gives the homogeneous recurrence
// (Vanishes), an inhomogeneous one with an explicit right-hand side b(n)
// (Nonzero, shown by an exact evaluation at a witness n), or nothing (Unknown,
// with its reason). The three values are never merged.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "holonomic/endpoint.hpp"
#include "kernel/pool.hpp"

namespace quorvane::holonomic {

struct BoundaryVerdict {
  enum class Kind : uint8_t { Vanishes, Nonzero, Unknown };
  Kind kind = Kind::Unknown;
  int64_t witness = 0;  // Nonzero: b(witness) != 0
  ExprId rhs{};         // Nonzero: b(n)
  std::string reason;   // Unknown
  // Nonzero: the integers n >= 0 at which b(n) as written has no value; the
  // inhomogeneous recurrence is stated for the n beyond the last of them.
  std::vector<int64_t> rhs_undefined_at;
  // Vanishes or Nonzero: the recurrence holds for the sum at every integer
  // n >= holds_from (past the poles of the certificate in n, and where b(n)
  // has a value); exact sums below it break it.
  int64_t holds_from = 0;

  static BoundaryVerdict unknown(std::string r) { return {Kind::Unknown, 0, {}, std::move(r), {}, 0}; }

  const char* name() const;
  bool implies_sum_recurrence() const { return kind != Kind::Unknown; }
  // The reason as the certificate states it, and as boundary_at states it.
  std::string certificate_reason() const;
  std::string boundary_at_reason() const;
  // The one side condition the certificate does not establish, for a range text "k = a..b".
  std::vector<std::string> reason_sentence(const std::string& range_text) const;
};

// The recurrence and certificate whose boundary is decided.
struct CertificateData {
  std::vector<ExprId> coeffs;  // a_0(n) ... a_J(n)
  uint64_t order = 0;
  ExprId certificate{};
};

using SumRange = std::pair<ExprId, ExprId>;

BoundaryVerdict boundary_at(const CertificateData& cert, ExprId term, ExprId n, ExprId k,
                            const std::optional<SumRange>& range, ExprPool& pool);
// The sum of the collected terms decided: cancelled, nonzero at a witness, or unknown.
BoundaryVerdict decide_boundary(const std::vector<EndpointTerm>& terms, ExprId n, ExprPool& pool);
// "k = lo..hi", the letter k literal.
std::string range_text(const ExprPool& pool, const SumRange& range);

}  // namespace quorvane::holonomic
