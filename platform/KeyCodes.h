// Maps Qt key events to the platform's virtual-key codes, which the key commands use.
#pragma once

#include <cstdint>

class QKeyEvent;

// The virtual-key code of a key event, or 0 for a key that has none.
std::uint16_t VirtualKeyOf(const QKeyEvent& event);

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
}  // namespace vk
