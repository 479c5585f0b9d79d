/*
 * Turns a Qt key event into a numeric key code: range tests take the letters and digits, a switch
 * takes the named keys, and whatever is left gives 0.
 */
#include "platform/KeyCodes.h"

#include <QKeyEvent>

std::uint16_t VirtualKeyOf(const QKeyEvent& event) {
    const int key = event.key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        return static_cast<std::uint16_t>(key);  // Qt's letter codes are the capital letters
    }
    // Qt's digit codes equal the characters, so 5 gives 53. A digit from the keypad fails this
    // test and, with no case below, ends as 0.
    if (key >= Qt::Key_0 && key <= Qt::Key_9 && !(event.modifiers() & Qt::KeypadModifier)) {
        return static_cast<std::uint16_t>(key);
    }
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return vk::Return;
        case Qt::Key_Escape:
            return vk::Escape;
        case Qt::Key_End:
            return vk::End;
        case Qt::Key_Home:
            return vk::Home;
        case Qt::Key_Left:
            return vk::Left;
        case Qt::Key_Up:
            return vk::Up;
        case Qt::Key_Right:
            return vk::Right;
        case Qt::Key_Down:
            return vk::Down;
        case Qt::Key_Shift:
            return 16;
        case Qt::Key_Control:
            return 17;
        case Qt::Key_Alt:
            return 18;
        case Qt::Key_Space:
            return 32;
        default:
            return 0;
    }
}
