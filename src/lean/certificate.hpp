#pragma once
// A Lean 4 certificate: the text of a complete .lean file, or the empty text
// when there is none. `unchecked` marks a certificate that leans on a
// catch-all tactic which may fail to close its goal.
#include <string>

namespace quorvane::lean {

struct LeanCertificate {
  std::string text;
  bool unchecked = false;

  bool present() const { return !text.empty(); }
};

}  // namespace quorvane::lean
