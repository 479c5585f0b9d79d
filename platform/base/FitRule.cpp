/*
 * Works out scales and sizes on extended-precision division and a checked Round, so FittedRect is
 * FitFactor followed by ScaledSize for each side.
 */
#include "platform/base/FitRule.h"

#include "platform/system/Checked.h"

double FitFactor(std::int32_t W, std::int32_t H, std::int32_t cw, std::int32_t ch) {
    const long double r1 = FloatDivide(W, H);
    const long double r2 = FloatDivide(cw, ch);
    // A picture wider in proportion than the area is bound by its width: 200 x 100 in 100 x 100
    // compares 2 with 1 and gives 0.5.
    if (r1 > r2) {
        return static_cast<double>(FloatDivide(cw, W));
    }
    return static_cast<double>(FloatDivide(ch, H));
}

std::int32_t ScaledSize(std::int32_t size, double factor) {
    return Round(static_cast<long double>(size) * static_cast<long double>(factor));
}

std::int32_t DeviceSize(std::int32_t size, double ratio) {
    return ratio == 1.0 ? size : ScaledSize(size, ratio);
}

std::int32_t LogicalSize(std::int32_t deviceSize, double ratio) {
    if (ratio == 1.0) {
        return deviceSize;
    }
    // A quotient a rounding error above a whole number is that number.
    const long double units = FloatDivide(deviceSize, ratio);
    // At ratio 1.5, 101 gives 67.33, rounds to 67 and is raised to 68; 100 gives 66.67, already
    // rounded up to 67.
    const std::int32_t whole = Round(units);
    return units - whole > 1e-6L ? CheckedAdd<std::int32_t>(whole, 1) : whole;
}

TRect FittedRect(std::int32_t W, std::int32_t H, std::int32_t cw, std::int32_t ch) {
    const double factor = FitFactor(W, H, cw, ch);
    return Rect(0, 0, ScaledSize(W, factor), ScaledSize(H, factor));
}
