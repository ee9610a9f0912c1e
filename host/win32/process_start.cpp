#include "process_start.h"

#include <QDBusConnection>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#define CORVANE_RESERVE_HEAP 1
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace win32 {

SessionBus sessionBusAtStart() {
    // Set at all, even empty, the address is the library's answer, and no launch is tried.
    if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
        return SessionBus::Known;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus")))
        return SessionBus::Known;
    // The library starts a bus for an X display only, with dbus-launch from its own folder or
    // else from the path.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return SessionBus::Unreachable;
    if (QFileInfo(QStringLiteral("/usr/bin/dbus-launch")).isExecutable() ||
        !QStandardPaths::findExecutable(QStringLiteral("dbus-launch")).isEmpty())
        return SessionBus::Launchable;
    return SessionBus::Unreachable;
}

void answerNoSessionBus() {
    // A path below a file that is not a folder: it can never be there, and the library's
    // connect fails at once.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null/no-session-bus");
    QDBusConnection::sessionBus();
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

#ifdef CORVANE_RESERVE_HEAP

namespace {

// Under the allocator's threshold for mapping blocks of their own, so they come from the heap.
constexpr std::size_t kBlock = 64 * 1024;
constexpr std::size_t kMaxBlocks = 256;
constexpr std::uintptr_t kPage = 4096;

// The block that holds the reserved space in place for the rest of the run.
void* g_heldBlock = nullptr;

}  // namespace

void reserveStartHeap(std::size_t bytes) {
    if (g_heldBlock)
        return;
    const std::size_t count = std::min(bytes / kBlock, kMaxBlocks);
    if (count < 2)
        return;
    std::array<void*, kMaxBlocks> blocks{};
    for (std::size_t i = 0; i < count; ++i)
        blocks[i] = std::malloc(kBlock);
    // The allocator gives free space back to the system only from the top of the heap. The
    // block highest up stays allocated, so the others, freed, make one stretch below it that
    // the allocator keeps and hands out.
    const auto address = [](void* block) { return reinterpret_cast<std::uintptr_t>(block); };
    const auto highest =
        std::max_element(blocks.begin(), blocks.begin() + count,
                         [&](void* a, void* b) { return address(a) < address(b); });
    std::uintptr_t low = address(*highest);
    for (std::size_t i = 0; i < count; ++i) {
        if (blocks.begin() + i == highest || !blocks[i])
            continue;
        low = std::min(low, address(blocks[i]));
        std::free(blocks[i]);
    }
    g_heldBlock = *highest;
    const std::uintptr_t from = (low + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t to = address(g_heldBlock) & ~(kPage - 1);
    // Older kernels know no populate request and refuse it; the pages then fault in as used.
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}

#else

void reserveStartHeap(std::size_t) {}

#endif

}  // namespace win32
