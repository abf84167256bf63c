#include "SerialBridge.h"

#include "QuillCalls.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace qmh {
namespace {

// Heap-held so that no destructor of ours runs behind the library's own
// teardown, whatever order the process uses at exit.
struct Bridge {
    int readEnd = -1;
    int writeEnd = -1;
    std::mutex readyLock;
    std::condition_variable readyChanged;
    bool ready = true; // auto-reset: one waiter takes it
};

std::atomic<Bridge *> gBridge{nullptr};
std::atomic<int32_t> gPort{0};
std::atomic<int> gHandlerCalls{0};

} // namespace

bool SerialInit()
{
    auto *bridge = new Bridge;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        bridge->readEnd = fds[0];
        bridge->writeEnd = fds[1];
    }
    gPort = 0;
    gBridge = bridge;
    Quill().setSerialHandler(&SerialEventHandler);
    return bridge->readEnd >= 0;
}

void SerialTerm()
{
    Bridge *bridge = gBridge.load();
    if (!bridge)
        return;
    Quill().setSerialHandler(nullptr);
    gBridge = nullptr;
    // A handler call that read the old bridge finishes before it goes.
    while (gHandlerCalls.load() != 0)
        std::this_thread::yield();
    if (bridge->readEnd >= 0)
        close(bridge->readEnd);
    if (bridge->writeEnd >= 0)
        close(bridge->writeEnd);
    delete bridge;
}

int SerialReadHandle()
{
    Bridge *bridge = gBridge.load();
    return bridge ? bridge->readEnd : -1;
}

void SerialEventHandler(int32_t code, uint32_t value)
{
    ++gHandlerCalls;
    Bridge *bridge = gBridge.load();
    if (bridge) {
        switch (code) {
        case QM_SERIAL_PORT:
            gPort = static_cast<int32_t>(value);
            break;
        case QM_SERIAL_SENT:
            if (bridge->writeEnd >= 0) {
                const uint8_t byte = static_cast<uint8_t>(value);
                // A full pipe drops the byte: the emulator never waits for the host.
                [[maybe_unused]] ssize_t written = write(bridge->writeEnd, &byte, 1);
            }
            break;
        case QM_SERIAL_READY: {
            std::lock_guard guard(bridge->readyLock);
            bridge->ready = true;
            bridge->readyChanged.notify_one();
            break;
        }
        default:
            break;
        }
    }
    --gHandlerCalls;
}

bool SerialSendByte(uint8_t byte, uint32_t timeoutMs)
{
    Bridge *bridge = gBridge.load();
    if (!bridge)
        return false;
    {
        std::unique_lock lock(bridge->readyLock);
        if (!bridge->readyChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                           [&] { return bridge->ready; }))
            return false;
        bridge->ready = false;
    }
    if (Quill().serialSendByte(gPort.load(), byte))
        return true;
    // Refused: no byte is in flight, so no ready report will come for it.
    std::lock_guard guard(bridge->readyLock);
    bridge->ready = true;
    bridge->readyChanged.notify_one();
    return false;
}

} // namespace qmh
