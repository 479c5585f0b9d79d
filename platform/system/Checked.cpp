/*
 * Turns arithmetic without a valid result into typed errors with German texts. The header's
 * templates call RaiseOverflow and RaiseRange when their checks fail, and Round reports through
 * the same range error. FloatDivide throws its own two errors, for a zero divisor.
 */
#include "platform/system/Checked.h"

#include <cmath>
#include <limits>

void RaiseOverflow(const char* operation, long long a, long long b) {
    throw EIntOverflow(
        QStringLiteral("Ganzzahlüberlauf bei %1 %2 %3").arg(a).arg(operation).arg(b));
}

void RaiseRange(long long value, long long low, long long high) {
    throw ERangeError(
        QStringLiteral("Der Wert %1 liegt außerhalb des gültigen Bereichs (%2 bis %3)")
            .arg(value)
            .arg(low)
            .arg(high));
}

void RaiseRange(long double value, long long low, long long high) {
    throw ERangeError(
        QStringLiteral("Der Wert %1 liegt außerhalb des gültigen Bereichs (%2 bis %3)")
            .arg(static_cast<double>(value), 0, 'g', 17)
            .arg(low)
            .arg(high));
}

std::int32_t Round(long double value) {
    constexpr long long low = std::numeric_limits<std::int32_t>::min();
    constexpr long long high = std::numeric_limits<std::int32_t>::max();
    // NaN makes both comparisons below false, so without this test it would reach the cast, where
    // its conversion is undefined.
    if (!std::isfinite(value)) {
        RaiseRange(value, low, high);
    }
    // nearbyintl follows the current rounding mode, which the program never changes from
    // round-to-nearest-even.
    const long double rounded = std::nearbyintl(value);
    // Tested after rounding: 2147483647.4 becomes 2147483647 and passes, while 2147483647.5 goes
    // to the even neighbour 2147483648 and raises.
    if (rounded < static_cast<long double>(low) || rounded > static_cast<long double>(high)) {
        RaiseRange(value, low, high);
    }
    return static_cast<std::int32_t>(rounded);
}

long double FloatDivide(long double a, long double b) {
    if (b == 0.0L) {
        // NaN / 0 counts as invalid as well; a divisor of minus zero also lands here, since it
        // equals 0.0L.
        if (a == 0.0L || std::isnan(a)) {
            throw EInvalidOp(QStringLiteral("Ungültige Gleitkommaoperation: 0 / 0"));
        }
        throw EZeroDivide(QStringLiteral("Gleitkommadivision durch null: %1 / 0")
                              .arg(static_cast<double>(a), 0, 'g', 17));
    }
    return a / b;
}
