#pragma once

// 4-point cubic Hermite interpolation between x1 and x2 at fraction t (x0 and
// x3 the outer neighbours), for one value or four lanes alike.
namespace lumen
{
template <typename T> inline T Hermite (T x0, T x1, T x2, T x3, T t)
{
    const T c = (x2 - x0) * 0.5f;
    const T v = x1 - x2;
    const T w = c + v;
    const T a = w + v + (x3 - x1) * 0.5f;
    const T b = w + a;
    return ((a * t - b) * t + c) * t + x1;
}
} // namespace lumen
