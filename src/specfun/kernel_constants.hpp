#pragma once
// Double constants shared by the float kernels of the special functions.
namespace quorvane::kernels {

inline constexpr double kEulerGamma = 0.5772156649015329;
// Start value of the modified Lentz continued fractions (1/1e-300).
inline constexpr double kLentzTiny = 9.999999999999999e299;
inline constexpr double kLentzTolerance = 2.3e-16;
inline constexpr double kSeriesTolerance = 1e-18;
inline constexpr double kPi = 3.141592653589793;
inline constexpr double kHalfPi = 1.5707963267948966;
inline constexpr double kPiSquaredOver6 = 1.6449340668482264;
inline constexpr double kSqrtTwoPi = 2.5066282746310002;

}  // namespace quorvane::kernels
