// Overflow-checked integer arithmetic, range-checked narrowing and the floating-point helpers of
// the fit rule. Each violation raises the matching error instead of wrapping or producing NaN.
#pragma once

#include "platform/system/Errors.h"

#include <concepts>
#include <cstdint>
#include <limits>
#include <utility>

[[noreturn]] void RaiseOverflow(const char* operation, long long a, long long b);
[[noreturn]] void RaiseRange(long long value, long long low, long long high);
[[noreturn]] void RaiseRange(long double value, long long low, long long high);

template <std::integral T>
T CheckedAdd(T a, T b) {
    T result;
    if (__builtin_add_overflow(a, b, &result)) {
        RaiseOverflow("+", static_cast<long long>(a), static_cast<long long>(b));
    }
    return result;
}

template <std::integral T>
T CheckedSub(T a, T b) {
    T result;
    if (__builtin_sub_overflow(a, b, &result)) {
        RaiseOverflow("-", static_cast<long long>(a), static_cast<long long>(b));
    }
    return result;
}

template <std::integral T>
T CheckedMul(T a, T b) {
    T result;
    if (__builtin_mul_overflow(a, b, &result)) {
        RaiseOverflow("*", static_cast<long long>(a), static_cast<long long>(b));
    }
    return result;
}

// Narrows v to To; raises ERangeError when it does not fit.
template <std::integral To, std::integral From>
To RangeCheck(From v) {
    if (!std::in_range<To>(v)) {
        RaiseRange(static_cast<long long>(v),
                   static_cast<long long>(std::numeric_limits<To>::min()),
                   static_cast<long long>(std::numeric_limits<To>::max()));
    }
    return static_cast<To>(v);
}

// Rounds to the nearest integer, exact halves to the even neighbour, on the extended value;
// raises ERangeError when the result does not fit a signed 32-bit integer (NaN included).
std::int32_t Round(long double value);

// a / b in extended precision: raises EZeroDivide for x / 0 and EInvalidOp for 0 / 0.
long double FloatDivide(long double a, long double b);
