/*
 * Declares the rows that name what the module registers; registry.cpp reads the function rows to
 * build its signature lookup.
 */
#pragma once
#include <array>
#include <cstddef>

namespace quorvane::py {

enum class RowKind { Function, Class, Exception, Constant };

struct RegistrationRow {
  RowKind kind;
  const char* name;
  const char* signature;  // functions only
};

// Part of the array's type, so it must change together with the number of rows.
inline constexpr size_t kRegistrationRowCount = 293;
extern const std::array<RegistrationRow, kRegistrationRowCount> kRegistrationRows;

}  // namespace quorvane::py
