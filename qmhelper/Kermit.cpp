/*
 * Sends one file over a byte link, one packet at a time, paced by the peer's replies. After
 * start() has sent the first packet, onByteReceived() collects a reply, evaluatePacket() verifies
 * it, and acknowledged() either repeats lastPacket_ or advances seq_ and calls sendNext(). state_
 * names the step to send upon the next acknowledgement, not the one in flight. State 4 with an
 * empty lastPacket_ means idle.
 */
#include "Kermit.h"

#include <algorithm>

namespace qmh {
namespace {

constexpr uint8_t kSoh = 1;
constexpr uint8_t kCr = 13;

char ToChar(int x) { return static_cast<char>(x + 32); }
int UnChar(uint8_t c) { return static_cast<int>(c) - 32; }

// Folds the top two bits of the byte sum into the lower six, so they still count: a sum of 197
// gives (197 + 3) & 63 = 8, sent as '('.
char Check1(const uint8_t *bytes, size_t count)
{
    unsigned s = 0;
    for (size_t i = 0; i < count; ++i)
        s += bytes[i];
    s &= 255;
    return ToChar(static_cast<int>((s + (s >> 6)) & 63));
}

// Splits the CRC into 4, 6 and 6 bits, high part first: 0x1234 gives 1, 8 and 52, sent as "!(T".
std::string Check3(const uint8_t *bytes, size_t count)
{
    const uint16_t crc = Crc16Kermit(bytes, count);
    return {ToChar((crc >> 12) & 15), ToChar((crc >> 6) & 63), ToChar(crc & 63)};
}

} // namespace

uint16_t Crc16Kermit(const uint8_t *bytes, size_t count)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        // Bits go least significant first, so 0x8408 is the polynomial 0x1021 mirrored.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

std::string KermitSender::HeaderName(const std::string &name, int maxl)
{
    // Control characters would break the receiver's framing (SOH, CR), and
    // LEN must count the whole packet.
    const size_t room = std::min<size_t>(static_cast<size_t>(maxl - 5), kFieldCapacity);
    std::string out;
    for (unsigned char c : name) {
        if (out.size() >= room)
            break;
        out += (c < 32 || c >= 127) ? '_' : static_cast<char>(c);
    }
    return out;
}

// Pos moves past the bytes consumed. Limit is tested before each byte, and one byte can take three
// characters (0x8D becomes "Y#M"), so the field may exceed Limit by two.
std::string KermitSender::EncodeField(const std::vector<uint8_t> &data, size_t &pos, size_t limit)
{
    std::string field;
    while (field.size() < limit && pos < data.size()) {
        uint8_t b = data[pos++];
        if (b > 127) {
            field += 'Y';
            b &= 127;
        }
        if (b < 32 || b == 127) {
            field += '#';
            field += static_cast<char>(b ^ 64);
        } else if (b == '#' || b == 'Y') {
            // Both prefix characters need quoting themselves, or the receiver would take them for
            // the start of an escape.
            field += '#';
            field += static_cast<char>(b);
        } else {
            field += static_cast<char>(b);
        }
    }
    return field;
}

void KermitSender::start(SendByte send, const std::string &fileName, const uint8_t *data, size_t size)
{
    send_ = std::move(send);
    name_ = fileName;
    // Null data counts as an empty file, whatever size says.
    data_.assign(data, data + (data ? size : 0));
    readPos_ = 0;
    state_ = 0;
    parse_ = Parse::Soh;
    packet_.clear();
    sendNext();
}

void KermitSender::reset()
{
    name_.clear();
    name_.shrink_to_fit();
    data_.clear();
    data_.shrink_to_fit();
    state_ = 4;
    parse_ = Parse::Soh;
    lastPacket_.clear();
}

void KermitSender::sendPacket(char type, const std::string &data, bool checkType1)
{
    const int checkLen = checkType1 ? 1 : 3;
    std::string body;
    body.reserve(data.size() + 8);
    // LEN counts SEQ, TYPE, the data and the check, but not itself: an empty 'Z' packet has 0 + 2
    // + 3 = 5, sent as '%'.
    body += ToChar(static_cast<int>(data.size()) + 2 + checkLen);
    body += ToChar(seq_);
    body += type;
    body += data;
    const auto *bytes = reinterpret_cast<const uint8_t *>(body.data());
    if (checkType1)
        body += Check1(bytes, body.size());
    else
        body += Check3(bytes, body.size());
    std::vector<uint8_t> p(body.size() + 2);
    p.front() = kSoh;
    std::copy(body.begin(), body.end(), p.begin() + 1);
    p.back() = kCr;
    // Stored with its framing, so a repeat request can be answered byte for byte without encoding
    // again.
    lastPacket_ = p;
    if (!send_)
        return;
    for (uint8_t b : p)
        send_(b);
}

void KermitSender::sendNext()
{
    switch (state_) {
    case 0: {
        seq_ = 0;
        // Among these, '-' announces 13 as the end byte, '#' the control prefix and '3' the
        // three-character check used after this packet.
        const std::string init = {ToChar(maxl_), '*', ' ', '@', '-', '#', 'Y', '3'};
        sendPacket('S', init, true);
        state_ = 1;
        break;
    }
    case 1:
        sendPacket('F', HeaderName(name_, maxl_), false);
        state_ = 2;
        break;
    case 2: {
        // At the smallest maxl_, 20, the limit is 4 and the field at most 6 characters, so LEN
        // stays at 11. An empty field means the data is used up.
        const std::string field = EncodeField(data_, readPos_, static_cast<size_t>(maxl_ - 16));
        if (!field.empty()) {
            sendPacket('D', field, false);
        } else {
            sendPacket('Z', {}, false);
            state_ = 3;
        }
        break;
    }
    case 3:
        sendPacket('B', {}, false);
        name_.clear();
        data_.clear();
        state_ = 4;
        break;
    default:
        break;
    }
}

void KermitSender::acknowledged(char type, const std::string &data)
{
    if (type == 'N') {
        // The peer asks for the packet again.
        if (send_)
            for (uint8_t b : lastPacket_)
                send_(b);
        return;
    }
    if (type != 'Y')
        return;
    if (state_ == 1) {
        // The Send-Init's acknowledgement carries the peer's parameters.
        static const char kExpected[] = {0, 0, ' ', '@', '-', '#', 0, '3'};
        // A zero in kExpected accepts any character. A refused reply leaves seq_ and state_ as
        // they were, and nothing is sent.
        if (data.size() != 8)
            return;
        for (size_t i = 0; i < 8; ++i)
            if (kExpected[i] && data[i] != kExpected[i])
                return;
        const int peerMaxl = UnChar(static_cast<uint8_t>(data[0]));
        if (peerMaxl <= 0)
            return;
        maxl_ = std::clamp(peerMaxl, kMinMaxl, kMaxMaxl);
    }
    // Wraps at 64 so that the number always fits one printable character.
    seq_ = (seq_ + 1) % 64;
    if (state_ == 4) {
        lastPacket_.clear(); // the Break is acknowledged: the transfer is over
        return;
    }
    sendNext();
}

void KermitSender::evaluatePacket()
{
    // packet_: LEN, SEQ, TYPE, data..., check
    const int checkLen = state_ == 1 ? 1 : 3;
    if (packet_.size() < static_cast<size_t>(3 + checkLen))
        return;
    const size_t checked = packet_.size() - checkLen;
    if (checkLen == 1) {
        if (static_cast<uint8_t>(Check1(packet_.data(), checked)) != packet_[checked])
            return;
    } else {
        const std::string check = Check3(packet_.data(), checked);
        if (!std::equal(check.begin(), check.end(), packet_.begin() + static_cast<long>(checked)))
            return;
    }
    // Drops late or duplicate replies, which would otherwise advance the transfer twice.
    if (UnChar(packet_[1]) != seq_)
        return;
    const std::string data(packet_.begin() + 3, packet_.begin() + static_cast<long>(checked));
    acknowledged(static_cast<char>(packet_[2]), data);
}

void KermitSender::onByteReceived(uint8_t byte)
{
    if (state_ == 4 && lastPacket_.empty())
        return;
    if (byte == kSoh) { // a new packet starts, whatever came before
        parse_ = Parse::Len;
        packet_.clear();
        return;
    }
    switch (parse_) {
    case Parse::Soh:
        break;
    case Parse::Len: {
        const int len = UnChar(byte);
        // The smallest LEN covers SEQ, TYPE and one check character.
        if (byte >= 127 || len < 3) {
            parse_ = Parse::Soh;
            break;
        }
        packet_.push_back(byte);
        expected_ = static_cast<size_t>(len);
        parse_ = Parse::Body;
        break;
    }
    case Parse::Body:
        packet_.push_back(byte);
        // packet_ also holds LEN itself, hence the one extra.
        if (packet_.size() == expected_ + 1)
            parse_ = Parse::End;
        break;
    case Parse::End:
        parse_ = Parse::Soh;
        if (byte == kCr)
            evaluatePacket();
        break;
    }
}

} // namespace qmh
