#pragma once
// Settings and errors of homotopy continuation. Only the call's failures are
// errors here; the failure of a single path is a status of the tracker
// (homotopy_tracker.hpp) that the path loop counts and reports.
#include <cstdint>
#include <optional>
#include <string>

#include "errors/coded_error.hpp"
#include "ideal/convert.hpp"

namespace quorvane::solver {

struct HomotopyOpts {
  std::optional<uint64_t> gamma_angle_seed = 31415926535897ULL;
  uint64_t max_tracker_steps = 50000;
  double dt_initial = 0.02;
  double dt_min = 1e-8;
  double corrector_tol = 1e-10;
  double refine_tol = 1e-12;
  uint64_t max_newton_iters = 48;
  double dedup_tol = 1e-5;
  uint64_t max_bezout_paths = 20000;
  uint32_t certify_prec_bits = 128;
  // Every real point with an enclosure proven to hold it, a multiple root's
  // too: where the basis of the system has no shape form, that of its radical
  // (the same points, each simple) is asked, and the multiplicities are not
  // reported. A caller that screens points against domains needs this.
  bool enclose_every_point = false;
};

// The enclosures are proven at certify_prec_bits; outside this range the call
// is refused before any work.
inline constexpr uint32_t kMinCertifyPrecBits = 2;
inline constexpr uint32_t kMaxCertifyPrecBits = 65536;

struct HomotopyError {
  enum class Kind : uint8_t { Conversion, BezoutBudget, PathTrackerFailed, Precision, NotFinite };
  Kind kind = Kind::Conversion;
  ideal::SolveError conversion;  // Conversion
  uint64_t count = 0;            // BezoutBudget: paths; Precision: the bits asked for
  std::string text;              // PathTrackerFailed

  static HomotopyError wrap(ideal::SolveError e) { return {Kind::Conversion, std::move(e), 0, {}}; }
  static HomotopyError budget(uint64_t paths) { return {Kind::BezoutBudget, {}, paths, {}}; }
  static HomotopyError tracker(std::string why) { return {Kind::PathTrackerFailed, {}, 0, std::move(why)}; }
  static HomotopyError precision(uint64_t bits) { return {Kind::Precision, {}, bits, {}}; }
  static HomotopyError not_finite() { return {Kind::NotFinite, {}, 0, {}}; }
  errors::CodedError coded() const;
};

}  // namespace quorvane::solver
