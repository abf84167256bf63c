// A Kermit file sender driven by the bytes received from the peer: it sends
// Send-Init, the file header, data packets, end of file and break, each after
// the peer's acknowledgement of the one before.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qmh {

uint16_t Crc16Kermit(const uint8_t *bytes, size_t count);

class KermitSender {
public:
    using SendByte = std::function<bool(uint8_t)>;

    // The peer's packet length is kept in this range: a data packet must
    // take at least one encoded byte, and every length must stay printable.
    static constexpr int kMinMaxl = 20;
    static constexpr int kMaxMaxl = 94;
    static constexpr size_t kFieldCapacity = 128;

    void start(SendByte send, const std::string &fileName, const uint8_t *data, size_t size);
    void onByteReceived(uint8_t byte);
    // Drops the copies of name and data.
    void reset();

    int state() const { return state_; }
    int maxl() const { return maxl_; }

    // The file name as the header carries it: printable characters only, cut
    // so that the packet fits the peer's length.
    static std::string HeaderName(const std::string &name, int maxl);
    // Encodes data from Pos while the field holds fewer than Limit characters.
    static std::string EncodeField(const std::vector<uint8_t> &data, size_t &pos, size_t limit);

private:
    void sendNext();
    void sendPacket(char type, const std::string &data, bool checkType1);
    void acknowledged(char type, const std::string &data);
    void evaluatePacket();

    SendByte send_;
    std::string name_;
    std::vector<uint8_t> data_;
    size_t readPos_ = 0;
    int state_ = 4;
    int seq_ = 0;
    int maxl_ = 64;
    std::vector<uint8_t> lastPacket_;
    // Acknowledgement parser: waiting for SOH, then LEN, then LEN characters,
    // then the end byte.
    enum class Parse { Soh, Len, Body, End } parse_ = Parse::Soh;
    std::vector<uint8_t> packet_; // LEN and the characters it counts
    size_t expected_ = 0;
};

} // namespace qmh
