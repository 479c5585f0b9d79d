// The control of the fault shim (FaultShim.cpp), which the fault tests preload into themselves.
// The shim reads its rules from these environment variables when it loads and again on every call
// of LumoskopFaultsConfigure, so that one process can run one rule after the other:
//
//   LUMOSKOP_FAULT_FILE    the name (last path part) of the file whose reads fail
//   LUMOSKOP_FAULT_CALL    read, pread or any (the default): which calls fail
//   LUMOSKOP_FAULT_READ    eio@N: the read that reaches byte N fails with EIO, and one that starts
//                          before N ends there (an input/output error in the middle of the file);
//                          short@N: a read gives at most N bytes; eintr: a read is interrupted
//                          before it reads anything
//   LUMOSKOP_FAULT_ALLOC   N: allocations of N bytes or more fail (malloc, calloc, realloc and
//                          operator new, plain and nothrow)
//   LUMOSKOP_FAULT_TIMES   how many reads or allocations fail; every one when unset
//   LUMOSKOP_FAULT_THREAD  main, other or any (the default): on which threads they fail
#pragma once

extern "C" {
// Reads the variables afresh and sets the counts of faults made back to zero; returns 0, or -1
// (and no rule) when a value makes no sense.
using LumoskopFaultsConfigureFunction = int (*)();
// The faults made since then on the main thread (onMainThread != 0) or on the others.
using LumoskopFaultsMadeFunction = long (*)(int onMainThread);
}

inline constexpr char kLumoskopFaultsConfigure[] = "LumoskopFaultsConfigure";
inline constexpr char kLumoskopFaultsMade[] = "LumoskopFaultsMade";
