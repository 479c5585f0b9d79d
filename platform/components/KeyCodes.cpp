#include "platform/components/KeyCodes.h"

#include <QKeyEvent>
#include <array>

namespace {

// The keys of the main block whose code depends on the layout. X11 key codes are the evdev
// codes plus 8 and name the physical key; the symbol it produced tells the layout: a German
// symbol (with or without Shift or AltGr) gives the German layout's code, anything else the US
// layout's.
struct LayoutKey {
    quint32 x11Code;
    std::uint16_t usCode;
    std::uint16_t germanCode;
    std::array<int, 4> germanSymbols;  // 0 where unused
};

constexpr std::array<LayoutKey, 12> kLayoutKeys{{
    {20, 189, 219, {Qt::Key_ssharp, Qt::Key_Question, Qt::Key_Backslash, 0}},
    {21, 187, 221, {Qt::Key_Dead_Acute, Qt::Key_Dead_Grave, Qt::Key_acute, Qt::Key_QuoteLeft}},
    {34, 219, 186, {Qt::Key_Udiaeresis, 0, 0, 0}},
    {35, 221, 187, {Qt::Key_Plus, Qt::Key_Asterisk, Qt::Key_AsciiTilde, 0}},
    {47, 186, 192, {Qt::Key_Odiaeresis, 0, 0, 0}},
    {48, 222, 222, {Qt::Key_Adiaeresis, 0, 0, 0}},
    {49, 192, 220, {Qt::Key_Dead_Circumflex, Qt::Key_degree, Qt::Key_AsciiCircum, 0}},
    {51, 220, 191, {Qt::Key_NumberSign, Qt::Key_Apostrophe, 0, 0}},
    {59, 188, 188, {0, 0, 0, 0}},
    {60, 190, 190, {0, 0, 0, 0}},
    {61, 191, 189, {Qt::Key_Minus, Qt::Key_Underscore, 0, 0}},
    {94, 226, 226, {0, 0, 0, 0}},
}};

// The digit row by X11 key code: 1 .. 9, 0. These keys give their digit's code whatever Shift or
// AltGr made of them.
constexpr quint32 kDigitRowFirst = 10;
constexpr quint32 kDigitRowLast = 19;

std::uint16_t FromLayoutKey(int qtKey, quint32 code) {
    if (code >= kDigitRowFirst && code <= kDigitRowLast) {
        return code == kDigitRowLast ? '0'
                                     : static_cast<std::uint16_t>('1' + (code - kDigitRowFirst));
    }
    for (const LayoutKey& key : kLayoutKeys) {
        if (key.x11Code == code) {
            for (int symbol : key.germanSymbols) {
                if (symbol != 0 && symbol == qtKey) {
                    return key.germanCode;
                }
            }
            return key.usCode;
        }
    }
    return 0;
}

// Without a physical key code: the symbol alone, read as the US layout places it, and the
// symbols only the German layout has.
std::uint16_t FromSymbol(int qtKey) {
    switch (qtKey) {
        case Qt::Key_Semicolon:
        case Qt::Key_Colon:
            return 186;
        case Qt::Key_Equal:
        case Qt::Key_Plus:
            return 187;
        case Qt::Key_Comma:
        case Qt::Key_Less:
            return 188;
        case Qt::Key_Minus:
        case Qt::Key_Underscore:
            return 189;
        case Qt::Key_Period:
        case Qt::Key_Greater:
            return 190;
        case Qt::Key_Slash:
        case Qt::Key_Question:
            return 191;
        case Qt::Key_QuoteLeft:
        case Qt::Key_AsciiTilde:
            return 192;
        case Qt::Key_BracketLeft:
        case Qt::Key_BraceLeft:
            return 219;
        case Qt::Key_Backslash:
        case Qt::Key_Bar:
            return 220;
        case Qt::Key_BracketRight:
        case Qt::Key_BraceRight:
            return 221;
        case Qt::Key_Apostrophe:
        case Qt::Key_QuoteDbl:
            return 222;
        case Qt::Key_Exclam:
            return '1';
        case Qt::Key_At:
            return '2';
        case Qt::Key_NumberSign:
            return '3';
        case Qt::Key_Dollar:
            return '4';
        case Qt::Key_Percent:
            return '5';
        case Qt::Key_AsciiCircum:
            return '6';
        case Qt::Key_Ampersand:
            return '7';
        case Qt::Key_Asterisk:
            return '8';
        case Qt::Key_ParenLeft:
            return '9';
        case Qt::Key_ParenRight:
            return '0';
        // German layout only.
        case Qt::Key_Udiaeresis:
            return 186;
        case Qt::Key_Odiaeresis:
            return 192;
        case Qt::Key_ssharp:
            return 219;
        case Qt::Key_Dead_Circumflex:
        case Qt::Key_degree:
            return 220;
        case Qt::Key_Dead_Acute:
        case Qt::Key_Dead_Grave:
        case Qt::Key_acute:
            return 221;
        case Qt::Key_Adiaeresis:
            return 222;
        case Qt::Key_section:
            return '3';
        default:
            return 0;
    }
}

std::uint16_t FromKeypad(int qtKey) {
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) {
        return static_cast<std::uint16_t>(96 + (qtKey - Qt::Key_0));
    }
    switch (qtKey) {
        case Qt::Key_Asterisk:
            return 106;
        case Qt::Key_Plus:
            return 107;
        case Qt::Key_Minus:
            return 109;
        case Qt::Key_Period:
        case Qt::Key_Comma:  // the German pad's decimal key
            return 110;
        case Qt::Key_Slash:
            return 111;
        default:
            return 0;  // navigation keys of the pad are read as such below
    }
}

std::uint16_t FromSpecialKey(int qtKey) {
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) {
        return static_cast<std::uint16_t>(112 + (qtKey - Qt::Key_F1));
    }
    switch (qtKey) {
        case Qt::Key_Backspace:
            return 8;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return 9;
        case Qt::Key_Clear:
            return 12;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return 13;
        case Qt::Key_Shift:
            return 16;
        case Qt::Key_Control:
            return 17;
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
            return 18;
        case Qt::Key_Pause:
            return 19;
        case Qt::Key_CapsLock:
            return 20;
        case Qt::Key_Escape:
            return 27;
        case Qt::Key_Space:
            return 32;
        case Qt::Key_PageUp:
            return 33;
        case Qt::Key_PageDown:
            return 34;
        case Qt::Key_End:
            return 35;
        case Qt::Key_Home:
            return 36;
        case Qt::Key_Left:
            return 37;
        case Qt::Key_Up:
            return 38;
        case Qt::Key_Right:
            return 39;
        case Qt::Key_Down:
            return 40;
        case Qt::Key_Print:
        case Qt::Key_SysReq:
            return 44;
        case Qt::Key_Insert:
            return 45;
        case Qt::Key_Delete:
            return 46;
        case Qt::Key_Super_L:
        case Qt::Key_Meta:
            return 91;
        case Qt::Key_Super_R:
            return 92;
        case Qt::Key_Menu:
            return 93;
        case Qt::Key_NumLock:
            return 144;
        case Qt::Key_ScrollLock:
            return 145;
        default:
            return 0;
    }
}

}  // namespace

std::uint16_t VirtualKeyOf(int qtKey, bool keypad, quint32 nativeScanCode) {
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) {
        return static_cast<std::uint16_t>(qtKey);  // Qt's letter codes are the capital letters
    }
    if (keypad) {
        if (const std::uint16_t code = FromKeypad(qtKey)) {
            return code;
        }
    }
    if (const std::uint16_t code = FromSpecialKey(qtKey)) {
        return code;
    }
    if (nativeScanCode != 0) {
        if (const std::uint16_t code = FromLayoutKey(qtKey, nativeScanCode)) {
            return code;
        }
    }
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) {
        return static_cast<std::uint16_t>(qtKey);
    }
    return FromSymbol(qtKey);
}

std::uint16_t VirtualKeyOf(const QKeyEvent& event) {
    // Qt reports Super keys as Meta on some platforms; the right one is told by its key code.
    int key = event.key();
    if (key == Qt::Key_Meta && event.nativeScanCode() == 134) {
        key = Qt::Key_Super_R;
    }
    return VirtualKeyOf(key, event.modifiers().testFlag(Qt::KeypadModifier),
                        event.nativeScanCode());
}
