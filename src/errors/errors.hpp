#pragma once
// Everything a binding needs to turn a core error into a coded exception.
#include "errors/algebra_codes.hpp"
#include "errors/analysis_codes.hpp"
#include "errors/code_row.hpp"
#include "errors/coded_error.hpp"
#include "errors/exception_class.hpp"
#include "errors/export_codes.hpp"
#include "errors/kernel_codes.hpp"
#include "errors/matrix_codes.hpp"
#include "errors/polynomial_codes.hpp"
#include "errors/wrapped_errors.hpp"
