// The emulated serial line: bytes the calculator transmits go into a
// non-blocking pipe whose read end the host polls; bytes for the calculator
// go out one at a time, each after the emulator said it is ready.
#pragma once

#include <cstdint>

namespace qmh {

// Creates the pipe and registers the serial handler; false when no pipe
// could be made (the bridge then drops what the calculator sends).
bool SerialInit();
// Unregisters the handler, waits for a handler call in progress and closes
// the pipe.
void SerialTerm();

int SerialReadHandle();
// Waits up to TimeoutMs for the ready signal, then hands the byte over;
// false on time-out or when the emulator refuses the byte.
bool SerialSendByte(uint8_t byte, uint32_t timeoutMs);

// The handler the emulator calls (exposed for tests that play the emulator).
void SerialEventHandler(int32_t code, uint32_t value);

} // namespace qmh
