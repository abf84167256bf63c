// An XModem (checksum) file sender driven by the bytes received from the
// peer: a NAK (or any byte but ACK) sends the current block again, an ACK the
// next one, and after the last block EOT.
#pragma once

#include <cstdint>
#include <functional>

namespace qmh {

class XModemSender {
public:
    using SendByte = std::function<bool(uint8_t)>;

    ~XModemSender() { clear(); }
    // Takes Buffer over (malloc'd); nothing is sent before the peer's first byte.
    void start(SendByte send, uint8_t *buffer, uint32_t size);
    void onByteReceived(uint8_t byte);
    bool active() const { return buffer_ != nullptr; }
    void clear();

    // One block as it goes on the line (132 bytes).
    static void BuildBlock(const uint8_t *data, uint32_t size, uint32_t offset, uint8_t number,
                           uint8_t out[132]);

private:
    bool sendBytes(const uint8_t *bytes, size_t count);

    SendByte send_;
    uint8_t *buffer_ = nullptr;
    uint32_t size_ = 0;
    uint32_t offset_ = 0;
    uint8_t block_ = 1;
};

} // namespace qmh
