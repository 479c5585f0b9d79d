/*
 * Translates Qt's modifier and button flags into the set and the enum that event handlers take,
 * testing one flag at a time.
 */
#include "platform/base/Classes.h"

TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
    TShiftState shift;
    if (modifiers & Qt::ShiftModifier) {
        shift.Include(TShift::ssShift);
    }
    if (modifiers & Qt::AltModifier) {
        shift.Include(TShift::ssAlt);
    }
    if (modifiers & Qt::ControlModifier) {
        shift.Include(TShift::ssCtrl);
    }
    if (buttons & Qt::LeftButton) {
        shift.Include(TShift::ssLeft);
    }
    if (buttons & Qt::RightButton) {
        shift.Include(TShift::ssRight);
    }
    if (buttons & Qt::MiddleButton) {
        shift.Include(TShift::ssMiddle);
    }
    return shift;
}

TMouseButton MouseButtonOf(Qt::MouseButton button) {
    switch (button) {
        case Qt::RightButton:
            return TMouseButton::mbRight;
        case Qt::MiddleButton:
            return TMouseButton::mbMiddle;
        // The side buttons and Qt::NoButton count as left here, whereas ShiftStateOf leaves a held
        // side button out of the set.
        default:
            return TMouseButton::mbLeft;
    }
}
