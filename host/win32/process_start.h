#pragma once
// What the process does on Linux before the application object exists, beside keeping its
// arguments: it finds out how the session bus can be reached and readies the heap for the start.
#include <cstddef>

namespace win32 {

// How the D-Bus library would reach the session bus, from the environment and the programs
// installed.
enum class SessionBus {
    // An address in the environment or the user's bus socket: the library connects to it.
    Known,
    // Neither, but dbus-launch is there to start a bus: the library forks the process to run it.
    Launchable,
    // Nothing to connect to and nothing to start a bus with: every lookup fails.
    Unreachable,
};

SessionBus sessionBusAtStart();

// Gives Qt's session-bus lookup its answer, no bus, without the D-Bus library's fork (it would
// fork the process to try a dbus-launch that is not installed). Qt keeps that answer for its
// accessibility bridge and every later user of the session bus. It sets the environment for
// that one lookup and takes it away again, so it must run before any other thread.
void answerNoSessionBus();

// Grows the heap by about bytes and faults its pages in with one call. Fresh memory costs a page
// fault for each page first written; on a virtual machine each fault is a trip to the
// hypervisor, some ten times dearer than faulting the same pages in together. The space stays
// with the allocator for the start's own allocations. Does nothing where the allocator is not
// the C library's.
void reserveStartHeap(std::size_t bytes);

}  // namespace win32
