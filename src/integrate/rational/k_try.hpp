#pragma once
// Binds the value of a KResult expression, or returns its KStop from the
// enclosing function (which returns a KResult too).
#define K_TRY(var, expr)   \
  auto var = (expr);       \
  if (!var) return std::unexpected(std::move(var.error()))
