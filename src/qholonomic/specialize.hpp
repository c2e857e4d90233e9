#pragma once
// Specialisation of a proved q-recurrence at a primitive d-th root of unity:
// premise re-checked on exact sums, hypotheses decided by Φ_d-adic
// valuations, the specialised identity re-checked in Q(ζ_d).
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "poly/qpoly.hpp"
#include "qholonomic/certificate.hpp"

namespace quorvane::qholonomic {

struct QRootOfUnitySpecialization {
  enum class Status { Specializes, Obstructed, Unknown };
  Status status = Status::Unknown;
  std::string reason;
  std::optional<std::pair<int64_t, int64_t>> window;
  QPoly modulus;
  std::vector<QPoly> sum_values;
  std::vector<std::optional<int64_t>> sum_valuations;
  std::vector<QPoly> coefficients;
  std::vector<int64_t> effective_support;
  int64_t n = 0;
  uint64_t nonzero_terms = 0;
  uint32_t d = 0;
  bool termwise_regular = false;

  bool is_vacuous() const;
  bool leading_coefficient_survives() const;
  bool support_shrinks() const { return effective_support.size() < nonzero_terms; }
  std::vector<std::string> side_conditions() const;
};

// Throws QHolonomicThrow.
QRootOfUnitySpecialization specialize_at_root_of_unity(const QZeilbergerCertificate& cert, int64_t d, int64_t n);

// A fraction in q alone as numerator and denominator over Q.
std::pair<QPoly, QPoly> q_only_parts(const QFrac& f);

}  // namespace quorvane::qholonomic
