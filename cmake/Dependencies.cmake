# System libraries, all from Debian packages (scripts/install-deps.sh).
find_package(Threads REQUIRED)
find_package(TBB REQUIRED)
find_package(absl REQUIRED)
find_package(fmt REQUIRED)
find_package(tsl-ordered-map REQUIRED)

find_path(GMP_INCLUDE_DIR gmp.h REQUIRED)
find_library(GMP_LIBRARY gmp REQUIRED)
find_library(GMPXX_LIBRARY gmpxx REQUIRED)
find_path(MPFR_INCLUDE_DIR mpfr.h REQUIRED)
find_library(MPFR_LIBRARY mpfr REQUIRED)
find_path(FLINT_INCLUDE_DIR flint/flint.h REQUIRED)
find_library(FLINT_LIBRARY flint REQUIRED)
# Arb, the ball library on FLINT 2.9 (Debian's libflint-arb-dev).
find_path(ARB_INCLUDE_DIR arb.h PATH_SUFFIXES flint REQUIRED)
find_library(ARB_LIBRARY NAMES flint-arb arb REQUIRED)

add_library(quorvane_numlibs INTERFACE)
target_include_directories(quorvane_numlibs SYSTEM INTERFACE
  ${GMP_INCLUDE_DIR} ${MPFR_INCLUDE_DIR} ${FLINT_INCLUDE_DIR} ${ARB_INCLUDE_DIR})
target_link_libraries(quorvane_numlibs INTERFACE
  ${ARB_LIBRARY} ${FLINT_LIBRARY} ${MPFR_LIBRARY} ${GMPXX_LIBRARY} ${GMP_LIBRARY})

# LLVM 19 for native code (src/jit/ only): the static component libraries,
# so the module carries what it uses and exports none of it.
find_package(LLVM REQUIRED CONFIG PATHS /usr/lib/llvm-19/lib/cmake/llvm NO_DEFAULT_PATH)
if(NOT LLVM_VERSION_MAJOR EQUAL 19)
  message(FATAL_ERROR "LLVM 19 is required (found ${LLVM_PACKAGE_VERSION})")
endif()
