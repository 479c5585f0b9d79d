// Maps Qt key events to the platform's virtual-key codes, which the key commands use.
#pragma once

#include <Qt>
#include <cstdint>

class QKeyEvent;

// The virtual-key code of a key event, or 0 for a key that has none. Letters give the code of
// the capital letter whatever the case or Shift; the punctuation keys give the codes of the
// keyboard layout in use (US and German), whatever Shift or AltGr made of them.
std::uint16_t VirtualKeyOf(const QKeyEvent& event);

// The same from the event's parts: the Qt key, whether it came from the numeric pad, and the
// X11 key code of the physical key (0 when unknown, as for synthetic events).
std::uint16_t VirtualKeyOf(int qtKey, bool keypad, quint32 nativeScanCode);

// Virtual-key codes the window code names.
namespace vk {
constexpr std::uint16_t Return = 13;
constexpr std::uint16_t Escape = 27;
constexpr std::uint16_t End = 35;
constexpr std::uint16_t Home = 36;
constexpr std::uint16_t Left = 37;
constexpr std::uint16_t Up = 38;
constexpr std::uint16_t Right = 39;
constexpr std::uint16_t Down = 40;
constexpr std::uint16_t H = 'H';
constexpr std::uint16_t L = 'L';
constexpr std::uint16_t R = 'R';
constexpr std::uint16_t V = 'V';
}  // namespace vk
