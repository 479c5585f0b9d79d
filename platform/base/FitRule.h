// The fit rule: a picture fills a client area as far as its proportions allow; and the sizes of
// window units in screen pixels and back. Pure geometry: no control, no picture, so the forms and
// the picture box take it without the picture pipeline (its drawing step is PictureDraw).
#pragma once

#include "platform/base/Graphics.h"

#include <cstdint>

// The scale that fits a W x H picture into a cw x ch client area with its proportions kept.
// Raises EZeroDivide or EInvalidOp for a zero size.
double FitFactor(std::int32_t W, std::int32_t H, std::int32_t cw, std::int32_t ch);
// Round(size x factor) with the product in extended precision; raises ERangeError.
std::int32_t ScaledSize(std::int32_t size, double factor);
// The fit rule applied: the rectangle at the corner that a W x H picture takes in a cw x ch
// client area. Raises as FitFactor and ScaledSize do.
TRect FittedRect(std::int32_t W, std::int32_t H, std::int32_t cw, std::int32_t ch);

// A size in the window's units as device pixels at this device pixel ratio: Round(size x ratio),
// as ScaledSize; at a ratio of 1 the size itself.
std::int32_t DeviceSize(std::int32_t size, double ratio);
// The window units that hold a span of device pixels: deviceSize / ratio rounded up, so that
// the span is never cut; at a ratio of 1 the size itself. Raises ERangeError.
std::int32_t LogicalSize(std::int32_t deviceSize, double ratio);
