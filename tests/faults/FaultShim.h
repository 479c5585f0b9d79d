// The control of the fault shim (FaultShim.cpp), which the fault tests preload into themselves.
// The shim reads its rules from these environment variables when it loads and again on every call
// of LumoskopFaultsConfigure, so that one process can run one rule after the other:
//
//   LUMOSKOP_FAULT_FILE    the name (last path part) of the file whose reads fail, are slowed or
//                          block, or several names separated by '|' (the rule holds for each)
//   LUMOSKOP_FAULT_CALL    read, pread or any (the default): which calls fail
//   LUMOSKOP_FAULT_READ    eio@N: the read that reaches byte N fails with EIO, and one that starts
//                          before N ends there (an input/output error in the middle of the file);
//                          short@N: a read gives at most N bytes; eintr: a read is interrupted
//                          before it reads anything
//   LUMOSKOP_FAULT_DELAY   N: a read sleeps N microseconds before it reads and gives at most
//                          LUMOSKOP_FAULT_CHUNK bytes (a slow drive: a file of 1 MiB takes 16
//                          reads); each slowed read counts as a fault made
//   LUMOSKOP_FAULT_CHUNK   N > 0: the most a slowed read gives, 65536 when unset; only with DELAY
//   LUMOSKOP_FAULT_BLOCK   1: a read does not return until LumoskopFaultsRelease is called, and
//                          then reads on as usual; each blocked read counts as a fault made. After
//                          the release reads of the file block no more until the next Configure;
//                          0 is the same as unset
//   LUMOSKOP_FAULT_ALLOC   N: allocations of N bytes or more fail (malloc, calloc, realloc and
//                          operator new, plain and nothrow)
//   LUMOSKOP_FAULT_TIMES   how many reads or allocations fail, are slowed or block; every one when
//                          unset
//   LUMOSKOP_FAULT_THREAD  main, other or any (the default): on which threads they fail
//
// READ, DELAY and BLOCK need FILE, and at most one of them is set at a time; CALL, TIMES and
// THREAD hold for each of them. A read blocked on the main thread waits until another thread
// releases it, so BLOCK goes with THREAD=other in a test whose main thread reads the file too.
// Configure sets the counts of faults made back to zero but wakes no blocked read, also when the
// new rules hold no BLOCK: a test releases every read it blocked (LumoskopFaultsRelease) before
// it ends or waits for the thread that reads.
#pragma once

extern "C" {
// Reads the variables afresh and sets the counts of faults made back to zero; returns 0, or -1
// (and no rule) when a value makes no sense.
using LumoskopFaultsConfigureFunction = int (*)();
// The faults made since then on the main thread (onMainThread != 0) or on the others.
using LumoskopFaultsMadeFunction = long (*)(int onMainThread);
// Wakes every read blocked now, whichever Configure blocked it, and ends the BLOCK rule until the
// next Configure; returns how many reads it woke.
using LumoskopFaultsReleaseFunction = long (*)();
// How many reads are blocked right now (a test waits for a worker to be stuck with QTRY_*).
using LumoskopFaultsBlockedFunction = long (*)();
}

inline constexpr char kLumoskopFaultsConfigure[] = "LumoskopFaultsConfigure";
inline constexpr char kLumoskopFaultsMade[] = "LumoskopFaultsMade";
inline constexpr char kLumoskopFaultsRelease[] = "LumoskopFaultsRelease";
inline constexpr char kLumoskopFaultsBlocked[] = "LumoskopFaultsBlocked";
