#pragma once
// Constants of the pool-file layout shared by the reader and the writer.
#include <cstdint>
#include <optional>
#include <string_view>

#include "kernel/expr.hpp"

namespace quorvane::pool_file {

inline constexpr std::string_view kMagic = "QRVP";
inline constexpr size_t kHeaderSize = 20;
inline constexpr size_t kBufferSize = 8192;
// The shortest record (a BigO, or an Add without children): tag + one uint32.
inline constexpr size_t kMinRecordSize = 5;

// Tags are the node kinds; the file version that introduced each.
inline constexpr uint8_t kMaxTag = 13;
constexpr uint32_t first_version_of_tag(uint8_t tag) {
  switch (tag) {
    case 10:
    case 11: return 2;
    case 12: return 3;
    case 13: return 5;
    default: return 1;
  }
}
// Symbols carry a commutative byte from this version on.
inline constexpr uint32_t kCommutativeByteVersion = 4;

uint8_t predicate_file_code(PredicateKind k);
std::optional<PredicateKind> predicate_from_file_code(uint8_t code);

}  // namespace quorvane::pool_file
