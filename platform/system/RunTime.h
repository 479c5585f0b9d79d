// Run-time library helpers: the random draw, reading text as an integer, and the memory
// manager's policy.
#pragma once

#include <QString>
#include <cstdint>

// The generator's state; 0 at program start and never seeded.
extern std::uint32_t RandSeed;

// A number in 0..range-1 (0 for a range of 0): state := state * 134775813 + 1 mod 2^32, then
// the upper 32 bits of state * range.
std::int32_t Random(std::int32_t range);
// The number the next Random(range) will give, without drawing it.
std::int32_t NextRandom(std::int32_t range);

// Reads text as an integer: leading blanks skipped; "$", "x", "X", "0x" or "0X" introduce
// hexadecimal digits, otherwise an optional sign precedes decimal digits. Reading stops at the
// first character that is not a digit (or whose digit would overflow) and the value read so far
// counts; "12s" gives 12, "abc" and "" give 0. Eight hexadecimal digits wrap to negative numbers.
std::int32_t ValInteger(const QString& text);

// Makes the memory manager keep freed blocks below 32 MB (picture files, bitmaps, the turns'
// working memory) for the next picture instead of returning them to the system at once, and all
// threads share one heap. Call it once, before the first thread starts (StartQt does, before
// Qt's; tests and tools that start Qt themselves call it first).
void KeepFreedMemoryForReuse();

// Gives the free memory the memory manager keeps back to the system (its pages, wherever they lie
// in the heap; under a sanitizer its allocator's free memory and quarantine). The
// application calls it when it has been idle for a while; blocks in use stay where they are.
void ReturnFreedMemory();
// The bytes in the blocks the program holds, as the memory manager counts them (under
// AddressSanitizer or ThreadSanitizer its allocator's count); -1 where it cannot tell.
long long AllocatedBytes();

// Whether the processor has SSSE3 and the environment does not turn it off
// (LUMOSKOP_NO_SSSE3, so that the tests reach the plain paths too).
bool UseSsse3();

// The cores this thread may run on: the CPU affinity's count (taskset, a container's CPU set) or
// std::thread::hardware_concurrency, whichever is less; at least 1. Threads it starts inherit the
// affinity.
int UsableCores();
