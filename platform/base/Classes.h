// Basic types shared by all components: the object base that event handlers receive as Sender,
// the shift state that comes with key and mouse events (and its making from a Qt event), and
// the event signatures.
#pragma once

#include <QtCore/qnamespace.h>
#include <cstdint>
#include <functional>

class TObject {
  public:
    virtual ~TObject() = default;
};

enum class TShift : unsigned {
    ssShift = 1u << 0,
    ssAlt = 1u << 1,
    ssCtrl = 1u << 2,
    ssLeft = 1u << 3,
    ssRight = 1u << 4,
    ssMiddle = 1u << 5,
};

// The set of modifier keys and mouse buttons held with an event.
class TShiftState {
  public:
    TShiftState() = default;
    TShiftState(std::initializer_list<TShift> members) {
        for (TShift m : members) {
            bits_ |= static_cast<unsigned>(m);
        }
    }
    bool Contains(TShift member) const { return (bits_ & static_cast<unsigned>(member)) != 0; }
    void Include(TShift member) { bits_ |= static_cast<unsigned>(member); }
    bool operator==(const TShiftState&) const = default;

  private:
    unsigned bits_ = 0;
};

enum class TMouseButton { mbLeft, mbRight, mbMiddle };

// The shift state of a Qt input event: modifier keys and the mouse buttons held.
TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);
// The mouse button argument of a press.
TMouseButton MouseButtonOf(Qt::MouseButton button);

enum class TAlign { alNone, alBottom };

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TKeyEvent = std::function<void(TObject* Sender, std::uint16_t& Key, TShiftState Shift)>;
using TMouseEvent =
    std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
