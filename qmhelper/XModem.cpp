/*
 * Cuts a buffer into 128-byte blocks and passes them byte by byte to a callback, one step for each
 * byte the peer sends. start() takes the buffer and callback, onByteReceived() moves offset_ and
 * block_ and sends, and clear() ends the transfer and frees the buffer.
 */
#include "XModem.h"

#include <cstdlib>

namespace qmh {
namespace {
constexpr uint8_t kSoh = 0x01, kEot = 0x04, kAck = 0x06, kPad = 0x1A;
constexpr uint32_t kBlockSize = 128;
} // namespace

void XModemSender::BuildBlock(const uint8_t *data, uint32_t size, uint32_t offset, uint8_t number,
                              uint8_t out[132])
{
    out[0] = kSoh;
    out[1] = number;
    out[2] = static_cast<uint8_t>(255 - number);
    uint8_t sum = 0;
    for (uint32_t i = 0; i < kBlockSize; ++i) {
        // In 64 bits, an offset near 4 GiB plus i can't wrap round to the start of the data.
        const uint64_t at = static_cast<uint64_t>(offset) + i;
        const uint8_t b = at < size ? data[at] : kPad;
        out[3 + i] = b;
        sum = static_cast<uint8_t>(sum + b);
    }
    out[131] = sum;
}

void XModemSender::clear()
{
    std::free(buffer_);
    buffer_ = nullptr;
    size_ = 0;
    offset_ = 0;
    send_ = nullptr;
}

void XModemSender::start(SendByte send, uint8_t *buffer, uint32_t size)
{
    // This frees any buffer still held, so the new one must not be the same pointer.
    clear();
    buffer_ = buffer;
    size_ = buffer ? size : 0;
    offset_ = 0;
    block_ = 1;
    send_ = std::move(send);
}

bool XModemSender::sendBytes(const uint8_t *bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (!send_ || !send_(bytes[i]))
            return false;
    return true;
}

void XModemSender::onByteReceived(uint8_t byte)
{
    if (!buffer_)
        return;
    if (byte == kAck) {
        // With 200 bytes, ACKs move the offset to 128, then 256, which sends EOT; the third ACK
        // ends here.
        if (offset_ >= size_) { // the EOT is acknowledged
            clear();
            return;
        }
        ++block_;
        offset_ += kBlockSize;
    }
    bool sent;
    if (offset_ < size_) {
        uint8_t block[132];
        BuildBlock(buffer_, size_, offset_, block_, block);
        sent = sendBytes(block, sizeof block);
    } else {
        sent = sendBytes(&kEot, 1);
    }
    // A byte that did not go out leaves the peer with a broken block: give up.
    if (!sent)
        clear();
}

} // namespace qmh
