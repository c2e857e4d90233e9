#pragma once
// Pool files: a pool written to disk and read back into a fresh pool in which
// every node keeps its id. Format: "QRVP", uint32 version (5 written, 1..5
// read), uint32 reserved, uint64 node count, then one record per node in id
// order (tag byte = node kind, payload by kind), all little-endian.
//
// A pool file is outside input: the reader validates every byte and refuses a
// damaged or hostile file with an error, never with a crash, a hang, a huge
// allocation or a pool whose ids differ from the file's.
#include <expected>
#include <memory>
#include <string>

#include "kernel/pool.hpp"

namespace quorvane {

struct PoolIoError {
  // Variant order is the order of the E-IO-001..009 codes.
  enum class Kind : uint8_t {
    Io,
    BadMagic,
    UnsupportedVersion,
    Truncated,
    InvalidUtf8,
    UnknownDomainTag,
    UnknownNodeTag,
    UnknownPredicateKind,
    InvalidNumeric,
  };
  Kind kind;
  std::string detail;  // the display slot: OS error text, version, tag, or "integer: 12a"

  size_t variant() const { return static_cast<size_t>(kind); }
  bool has_detail() const;
  std::string message() const;
};

inline constexpr uint32_t kPoolFileVersion = 5;
// Deepest node a loaded pool may hold: far beyond what the depth-checked
// algorithms accept, yet a bound a corrupted chain cannot exceed.
inline constexpr uint32_t kMaxPoolFileDepth = 1u << 16;

// Writes the pool atomically through replace_file (base/replace_file.hpp): a
// temporary file beside the target renamed over it. Only a regular file is
// replaced; a device, FIFO, socket, directory or symbolic link at the path is
// refused as an I/O error and left untouched.
std::expected<void, PoolIoError> checkpoint(const ExprPool& pool, const std::string& path);

// The pool read from `path`; a null pointer when nothing can be found there.
std::expected<std::unique_ptr<ExprPool>, PoolIoError> restore(const std::string& path);

// The same reader over bytes already in memory (the file's whole content).
std::expected<std::unique_ptr<ExprPool>, PoolIoError> restore_from_bytes(std::string_view bytes);

// The radix-16 text of a float as the file stores it ("1.8000000000000", "1.0000000000000@25").
std::string float_hex_text(mpfr_srcptr x);

}  // namespace quorvane
