// The serial bridge and the two file senders: packets and blocks byte for
// byte, the bridge's pipe and ready signal, and whole transfers against a
// receiver in a peer process over the pipe.
#include "FakeQuill.h"
#include "Kermit.h"
#include "QMHelper.h"
#include "XModem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Drives the Kermit and XModem senders through their C entry points, feeding reply bytes one at a
// time and checking what comes out. The unit tests pass Capture as the send procedure and read
// gSent; the transfer tests pass a null one, so bytes leave over the bridge to a Peer process,
// whose answers return through serialHandler, the library's pipe and Peer::run. The senders, the
// pipe, the ready signal and the capture globals live on from test to test, so a test clears or
// restores what it relies on.
extern char **environ;

namespace fs = std::filesystem;
using fakequill::The;

namespace {

std::string Line(const std::vector<uint8_t> &bytes) { return {bytes.begin(), bytes.end()}; }

// Bytes a sender sent, through a host send procedure.
std::vector<uint8_t> gSent;
bool gRefuseFrom = false;
// Number of bytes taken before refusal starts, looked at only while gRefuseFrom is set: with 50,
// the bytes at index 0 to 49 are kept and the next one is refused.
size_t gRefuseAt = 0;
QH_BOOL Capture(uint8_t byte)
{
    if (gRefuseFrom && gSent.size() >= gRefuseAt)
        return 0;
    gSent.push_back(byte);
    return 1;
}

void Feed(void (*onByte)(uint8_t), const std::string &bytes)
{
    for (unsigned char c : bytes)
        onByte(c);
}

// The length character counts sequence, type and three check characters, so 5 + 32 gives '%', and
// Ack(1) starts with SOH and "%!Y". The sequence is not reduced modulo 64, so callers pass small
// numbers.
std::string Ack(int seq, char type = 'Y')
{
    // An acknowledgement as a receiver builds it, with its type-3 check.
    std::string body;
    body += static_cast<char>(5 + 32);
    body += static_cast<char>(seq + 32);
    body += type;
    const uint16_t crc = qmh::Crc16Kermit(reinterpret_cast<const uint8_t *>(body.data()), body.size());
    body += static_cast<char>(((crc >> 12) & 15) + 32);
    body += static_cast<char>(((crc >> 6) & 63) + 32);
    body += static_cast<char>((crc & 63) + 32);
    return "\x01" + body + "\r";
}

// This reply still carries the one-character checksum, because the three-character check is only
// agreed on by this exchange (the final '3'). The '+' is length 11: sequence, type, eight
// parameters and one check character. maxlCode is the wanted MAXL plus 32.
std::string InitAck(int maxlCode)
{
    std::string body = "+ Y";
    body += static_cast<char>(maxlCode);
    body += "* @-#Y3";
    unsigned s = 0;
    for (unsigned char c : body)
        s += c;
    s &= 255;
    // Folds bits 6 and 7 into the low six. For MAXL 64 the characters sum to 618, leaving 106
    // after the mask; 106 + 1 = 107, its low six bits are 43, and 43 + 32 is 'K'.
    body += static_cast<char>(((s + (s >> 6)) & 63) + 32);
    return "\x01" + body + "\r";
}

// Starts a Kermit transfer and acknowledges the Send-Init with the given MAXL.
void StartKermit(const std::string &name, const std::vector<uint8_t> &data, int maxlCode = 64 + 32)
{
    gSent.clear();
    gRefuseFrom = false;
    QHKermitSendFile(&Capture, name.c_str(), data.data(), static_cast<uint32_t>(data.size()));
    gSent.clear();
    Feed(QHKermitOnByteReceived, InitAck(maxlCode));
}

// The packets in a run of sent bytes: (type, data field).
std::vector<std::pair<char, std::string>> Packets(const std::vector<uint8_t> &bytes)
{
    std::vector<std::pair<char, std::string>> packets;
    size_t i = 0;
    while (i < bytes.size()) {
        EXPECT_EQ(bytes[i], 1);
        const int len = bytes[i + 1] - 32;
        // Runs from the length character through the last check character. For the name FILE.TXT
        // len is 2 + 8 + 3 = 13, the body has 14 characters, and taking off three in front and
        // three behind leaves the 8 of the name.
        const std::string body(bytes.begin() + static_cast<long>(i) + 1, bytes.begin() + static_cast<long>(i) + 2 + len);
        packets.emplace_back(body[2], body.substr(3, body.size() - 3 - 3));
        i += 2 + static_cast<size_t>(len) + 1;
    }
    return packets;
}

} // namespace

TEST(Kermit, SendInitGoesOutAtOnce)
{
    gSent.clear();
    const std::vector<uint8_t> data = {1, 2, 3};
    QHKermitSendFile(&Capture, "A", data.data(), 3);
    EXPECT_EQ(Line(gSent), std::string("\x01+ S`* @-#Y3E\r"));
}

TEST(Kermit, DataBytesEncodeWithPrefixes)
{
    struct Case {
        std::vector<uint8_t> bytes;
        const char *field;
    };
    // A set high bit becomes the prefix 'Y' and is taken off; then a control character becomes '#'
    // and itself XOR 64, and a literal '#' or 'Y' gets a '#' in front. So 0xFF gives 'Y', then
    // 0x7F as "#?".
    const Case cases[] = {{{0x01}, "#A"},     {{0x23}, "##"},       {{0x59}, "#Y"},
                          {{0xC1}, "YA"},     {{0x7F}, "#?"},       {{0xFF}, "Y#?"},
                          {{0xA3}, "Y##"},    {{0x0D, 'a'}, "#Ma"}, {{0x80}, "Y#@"}};
    for (const Case &c : cases) {
        size_t pos = 0;
        EXPECT_EQ(qmh::KermitSender::EncodeField(c.bytes, pos, 100), c.field);
        EXPECT_EQ(pos, c.bytes.size());
    }
}

TEST(Kermit, AProperAcknowledgementAdvancesAndTheBreakEndsIt)
{
    const std::vector<uint8_t> data(100, 'x');
    StartKermit("FILE.TXT", data);
    auto packets = Packets(gSent);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0], (std::pair<char, std::string>('F', "FILE.TXT")));

    // Data fields end with MAXL - 16 to MAXL - 14 characters.
    gSent.clear();
    Feed(QHKermitOnByteReceived, Ack(1));
    packets = Packets(gSent);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].first, 'D');
    EXPECT_EQ(packets[0].second.size(), 48u);

    // The header had sequence 1 and the first data packet 2, so the acknowledgements count on from
    // 2. The fifth, for the Break, brings nothing and ends the loop; the limit of 10 rounds stops
    // a sender that does not fall silent.
    int seq = 2;
    std::string types;
    for (int round = 0; round < 10 && !gSent.empty(); ++round) {
        gSent.clear();
        Feed(QHKermitOnByteReceived, Ack(seq++));
        for (auto &packet : Packets(gSent))
            types += packet.first;
    }
    EXPECT_EQ(types, "DDZB"); // 48 + 48 + 4 bytes
    // After the Break's acknowledgement nothing more goes out, whatever comes.
    EXPECT_TRUE(gSent.empty());
    Feed(QHKermitOnByteReceived, Ack(seq) + Ack(seq, 'N') + Ack(seq - 1, 'N'));
    EXPECT_TRUE(gSent.empty());
}

TEST(Kermit, WrongAcknowledgementsDoNotAdvanceAndANakRepeats)
{
    const std::vector<uint8_t> data(10, 'x');
    StartKermit("F", data);
    const std::vector<uint8_t> header = gSent;

    std::string spoiled = Ack(1);
    spoiled[4] = spoiled[4] == '!' ? '"' : '!';
    std::string notCr = Ack(1);
    notCr.back() = '\n';
    // In turn: a bad check, a wrong terminator, a later sequence, an earlier one, and a packet cut
    // off after its type. The cut one comes last, so the NAK below also shows that a new SOH drops
    // an unfinished packet.
    const std::string wrong[] = {spoiled, notCr, Ack(2), Ack(0), std::string("\x01% Y")};
    for (const std::string &ack : wrong) {
        gSent.clear();
        Feed(QHKermitOnByteReceived, ack);
        EXPECT_TRUE(gSent.empty());
    }
    gSent.clear();
    Feed(QHKermitOnByteReceived, Ack(1, 'N'));
    EXPECT_EQ(gSent, header);
    gSent.clear();
    Feed(QHKermitOnByteReceived, Ack(1));
    ASSERT_FALSE(gSent.empty());
    EXPECT_EQ(Packets(gSent)[0].first, 'D');
}

TEST(Kermit, ThePeersMaxlIsKeptUsable)
{
    struct Case {
        int code;
        int maxl;
    };
    // Small values are raised to 20 and large ones cut to 94, the largest length one printable
    // character can carry (94 + 32 = 126). Code 255 means 223 and is cut too.
    const Case cases[] = {{32 + 5, 20}, {32 + 40, 40}, {126, 94}, {255, 94}};
    const std::vector<uint8_t> data(300, 'z');
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        StartKermit("N", data, c.code);
        gSent.clear();
        Feed(QHKermitOnByteReceived, Ack(1));
        const auto packets = Packets(gSent);
        ASSERT_EQ(packets.size(), 1u);
        EXPECT_EQ(packets[0].second.size(), static_cast<size_t>(c.maxl - 16));
        EXPECT_LE(gSent[1] - 32, c.maxl);
    }
    // A zero MAXL is no acknowledgement: nothing advances.
    gSent.clear();
    QHKermitSendFile(&Capture, "N", data.data(), 300);
    gSent.clear();
    Feed(QHKermitOnByteReceived, InitAck(32));
    EXPECT_TRUE(gSent.empty());
    StartKermit("N", data); // back to 64 for the tests that follow
}

TEST(Kermit, FileNamesAreCutAndCleaned)
{
    // The literal is split after \x01 because the C would otherwise be read as another hex digit.
    EXPECT_EQ(qmh::KermitSender::HeaderName("A\rB\x01" "C\x7F\xE9", 64), "A_B_C__");
    // The name may take MAXL less sequence, type and three check characters: 64 - 5 = 59, and 94 -
    // 5 = 89.
    EXPECT_EQ(qmh::KermitSender::HeaderName(std::string(200, 'n'), 64), std::string(59, 'n'));
    EXPECT_EQ(qmh::KermitSender::HeaderName(std::string(200, 'n'), 94), std::string(89, 'n'));

    const std::vector<uint8_t> data(1, 'x');
    StartKermit(std::string(300, 'L'), data);
    const auto packets = Packets(gSent);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].second, std::string(59, 'L'));
}

TEST(XModem, BlocksArePaddedAndSummed)
{
    std::vector<uint8_t> data(130);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7 + 3);
    uint8_t block[132];
    qmh::XModemSender::BuildBlock(data.data(), 130, 128, 2, block);
    EXPECT_EQ(block[0], 1);
    EXPECT_EQ(block[1], 2);
    EXPECT_EQ(block[2], 253);
    EXPECT_EQ(block[3], data[128]);
    EXPECT_EQ(block[4], data[129]);
    unsigned sum = data[128] + data[129];
    for (int i = 5; i < 131; ++i) {
        EXPECT_EQ(block[i], 0x1A);
        sum += 0x1A;
    }
    // Just the 128 data places are summed, not the three header bytes: 131 + 138 + 126 * 26 =
    // 3545, and 3545 & 255 is 217.
    EXPECT_EQ(block[131], sum & 255);
}

TEST(XModem, NakRepeatsAckMovesOnAndEotEnds)
{
    gSent.clear();
    gRefuseFrom = false;
    QHXModemOnByteReceived(0x15); // nothing to send yet
    EXPECT_TRUE(gSent.empty());

    // The buffer comes from malloc and is handed over: the test does not free it after the call,
    // whereas the Kermit tests pass memory they keep.
    auto *buffer = static_cast<uint8_t *>(std::malloc(130));
    std::memset(buffer, 'q', 130);
    QHXModemSendFile(&Capture, buffer, 130);
    EXPECT_TRUE(gSent.empty());
    // 130 bytes need two blocks. The first NAK brings block 1 and the second the same again, an
    // ACK brings block 2, the next ACK the EOT (4), and the last ACK answers that EOT.
    const std::pair<uint8_t, std::vector<uint8_t>> script[] = {
        {0x15, {1, 1, 254}}, {0x15, {1, 1, 254}}, {0x06, {1, 2, 253}}, {0x06, {4}}, {0x06, {}}, {0x15, {}}};
    for (const auto &[received, head] : script) {
        gSent.clear();
        QHXModemOnByteReceived(received);
        ASSERT_GE(gSent.size(), head.size());
        EXPECT_EQ(std::vector<uint8_t>(gSent.begin(), gSent.begin() + static_cast<long>(head.size())), head);
        EXPECT_TRUE(gSent.size() == 132 || gSent.size() <= 1);
    }
}

TEST(XModem, AFailedSendAbortsTheTransfer)
{
    auto *buffer = static_cast<uint8_t *>(std::malloc(300));
    std::memset(buffer, 'r', 300);
    gSent.clear();
    gRefuseFrom = true;
    gRefuseAt = 50;
    QHXModemSendFile(&Capture, buffer, 300);
    QHXModemOnByteReceived(0x15);
    EXPECT_EQ(gSent.size(), 50u);
    // Bytes are accepted again, so the silence that follows comes from the sender having given up,
    // not from Capture.
    gRefuseFrom = false;
    gSent.clear();
    QHXModemOnByteReceived(0x15);
    QHXModemOnByteReceived(0x06);
    EXPECT_TRUE(gSent.empty());
}

TEST(SerialBridge, CalculatorBytesArriveInANonBlockingPipe)
{
    const int fd = QHSerialGetHandle();
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    uint8_t byte;
    while (read(fd, &byte, 1) == 1) {
    }
    EXPECT_EQ(read(fd, &byte, 1), -1); // empty: no wait
    for (uint32_t value : {0x41u, 0x00u, 0xFFu, 0x10Au})
        The().serialHandler(QM_SERIAL_SENT, value);
    uint8_t got[8] = {};
    ASSERT_EQ(read(fd, got, sizeof got), 4);
    EXPECT_EQ((std::vector<uint8_t>(got, got + 4)), (std::vector<uint8_t>{0x41, 0x00, 0xFF, 0x0A}));

    // A full pipe drops what does not fit; the emulator never waits.
    for (int i = 0; i < 200000; ++i)
        The().serialHandler(QM_SERIAL_SENT, 'x');
    // Leftover bytes would otherwise reach the sender in the transfer tests, which read the same
    // pipe.
    while (read(fd, got, sizeof got) > 0) {
    }
}

TEST(SerialBridge, SendWaitsForReadyAndARefusedByteRearmsIt)
{
    std::vector<std::pair<int32_t, uint32_t>> seen;
    QM_BOOL accept = 1;
    The().serialHandler(QM_SERIAL_READY, 0); // whatever earlier tests left
    The().serialHandler(QM_SERIAL_PORT, 7);
    The().onSerialByte = [&](int32_t port, uint32_t byte) {
        seen.emplace_back(port, byte);
        return accept;
    };
    accept = 0;
    EXPECT_EQ(QHSerialSendByte(0x31, 5000), 0); // refused: the ready signal comes back
    accept = 1;
    // No ready report comes in between, so this succeeds only because the refusal gave the signal
    // back.
    EXPECT_EQ(QHSerialSendByte(0x32, 5000), 1);
    // Accepted but no ready report yet: the next byte times out.
    EXPECT_EQ(QHSerialSendByte(0x33, 20), 0);
    The().serialHandler(QM_SERIAL_READY, 0);
    EXPECT_EQ(QHSerialSendByte(0x34, 5000), 1);
    The().serialHandler(QM_SERIAL_READY, 0);
    // 0x33 is absent: a byte that times out waiting does not reach the handler.
    EXPECT_EQ(seen, (std::vector<std::pair<int32_t, uint32_t>>{{7, 0x31}, {7, 0x32}, {7, 0x34}}));
    // The handler refers to this test's local variables, so it must go before they do.
    The().onSerialByte = nullptr;
}

namespace {

// A receiver in its own process: the calculator's side of the line is the
// peer's stdin and stdout, and the library's pipe carries the replies.
class Peer {
public:
    explicit Peer(std::vector<std::string> args)
    {
        int toPeer[2], fromPeer[2];
        // Close-on-exec keeps the pipe ends out of the child except for the two copied to its
        // stdin and stdout. With a copy of its own input's write end, the peer would never see the
        // end of input.
        EXPECT_EQ(pipe2(toPeer, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(fromPeer, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toPeer[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromPeer[1], 1);
        const std::string program = std::string(STEPWELL_BIN_DIR) + "/qmhelper_serial_peer";
        args.insert(args.begin(), program);
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(toPeer[0]);
        // Without this close the parent would itself hold a write end, and the reader's read would
        // not end when the peer exits.
        close(fromPeer[1]);
        toPeer_ = toPeer[1];
        fromPeer_ = fromPeer[0];

        // The calculator takes each byte at once and passes it to the peer.
        The().onSerialByte = [this](int32_t, uint32_t byte) {
            const uint8_t b = static_cast<uint8_t>(byte);
            const bool ok = write(toPeer_, &b, 1) == 1;
            // Reports ready from inside the send, even after a failed write, so that the next byte
            // does not sit out its timeout.
            The().serialHandler(QM_SERIAL_READY, 0);
            return ok ? 1 : 0;
        };
        // What the peer answers, the calculator transmits (the emulator's thread).
        reader_ = std::thread([this] {
            uint8_t buf[256];
            ssize_t n;
            while ((n = read(fromPeer_, buf, sizeof buf)) > 0)
                for (ssize_t i = 0; i < n; ++i)
                    The().serialHandler(QM_SERIAL_SENT, buf[i]);
            peerClosed_ = true;
        });
    }

    // The handler goes first, as it writes to toPeer_. Closing toPeer_ gives the peer its end of
    // input; the join then waits until the peer's output closes, and fromPeer_ may be closed only
    // after that because the reader still uses it.
    ~Peer()
    {
        The().onSerialByte = nullptr;
        close(toPeer_);
        if (reader_.joinable())
            reader_.join();
        close(fromPeer_);
        if (pid_ > 0 && !reaped_)
            waitpid(pid_, nullptr, 0);
    }

    // Feeds every byte from the library's pipe to OnByte until the peer has
    // ended and the pipe is empty; the peer's exit code (-1 when it hangs).
    int run(void (*onByte)(uint8_t))
    {
        const int fd = QHSerialGetHandle();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            // The 50 ms limit lets the loop look at peerClosed_ and the deadline even when no byte
            // comes.
            poll(&p, 1, 50);
            uint8_t buf[256];
            ssize_t n;
            bool any = false;
            while ((n = read(fd, buf, sizeof buf)) > 0) {
                any = true;
                for (ssize_t i = 0; i < n; ++i)
                    onByte(buf[i]);
            }
            // A pass that still found bytes goes round again, since answers may lie in the pipe
            // after the peer has closed.
            if (peerClosed_ && !any)
                break;
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_, SIGKILL);
                break;
            }
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int toPeer_ = -1, fromPeer_ = -1;
    std::thread reader_;
    std::atomic<bool> peerClosed_{false};
    bool reaped_ = false;
};

std::string Slurp(const fs::path &path)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every byte value but $19 and $99: with "Y" as the eighth-bit prefix the
// line code gives $19 and $59 the same two characters "#Y".
std::vector<uint8_t> SampleFile(size_t size)
{
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i) {
        // 37 is odd, so each full run of 256 positions goes through every byte value once, and i /
        // 256 shifts each run against the one before. At i = 229 this gives 0x19, which the next
        // step turns into 0x59.
        data[i] = static_cast<uint8_t>((i * 37 + i / 256) & 255);
        if ((data[i] & 0x7F) == 0x19)
            data[i] ^= 0x40;
    }
    return data;
}

fs::path OutBase(const std::string &tag)
{
    return fs::temp_directory_path() / ("qmhelper_peer_" + std::to_string(getpid()) + "_" + tag);
}

} // namespace

TEST(Transfers, KermitAgainstAPeerProcess)
{
    struct Case {
        const char *tag;
        std::string name;
        size_t size;
        int maxl;
        const char *mode;
        std::string receivedName;
    };
    const Case cases[] = {
        {"plain", "PROGRAM.VX", 1000, 80, "", "PROGRAM.VX"},
        {"small MAXL", "A", 300, 24, "", "A"},
        {"empty file", "EMPTY", 0, 94, "", "EMPTY"},
        {"noise before each acknowledgement", "N.BIN", 600, 64, "noise", "N.BIN"},
        {"a NAK repeats a packet", "R.BIN", 200, 64, "nak", "R.BIN"},
        {"control characters and a long name", std::string("X\r\x01Y") + std::string(100, 'z'), 50, 40,
         "", "X__Y" + std::string(31, 'z')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        const fs::path out = OutBase("kermit");
        const std::vector<uint8_t> data = SampleFile(c.size);
        // The peer has to exist before the send, because the Send-Init goes out at once through
        // the handler it installs.
        Peer peer({"kermit", out.string(), std::to_string(c.maxl), c.mode});
        QHKermitSendFile(nullptr, c.name.c_str(), data.data(), static_cast<uint32_t>(data.size()));
        EXPECT_EQ(peer.run(&QHKermitOnByteReceived), 0);
        EXPECT_EQ(Slurp(out.string() + ".name"), c.receivedName);
        EXPECT_TRUE(Slurp(out.string() + ".data") == Line(data));
        fs::remove(out.string() + ".name");
        fs::remove(out.string() + ".data");
    }
}

TEST(Transfers, XModemAgainstAPeerProcess)
{
    struct Case {
        size_t size;
        const char *mode;
    };
    const Case cases[] = {{130, ""}, {1024, ""}, {1, "nak"}, {0, ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        const fs::path out = OutBase("xmodem");
        const std::vector<uint8_t> data = SampleFile(c.size);
        // Asks for at least one byte, because malloc(0) may return null.
        auto *buffer = static_cast<uint8_t *>(std::malloc(std::max<size_t>(c.size, 1)));
        std::copy(data.begin(), data.end(), buffer);
        Peer peer({"xmodem", out.string(), c.mode});
        QHXModemSendFile(nullptr, buffer, static_cast<uint32_t>(c.size));
        EXPECT_EQ(peer.run(&QHXModemOnByteReceived), 0);
        std::string expected = Line(data);
        // Rounds up to whole blocks: 130 gives 257 / 128 = 2, so 256 bytes; 0 gives 0.
        expected.resize((c.size + 127) / 128 * 128, '\x1A');
        EXPECT_TRUE(Slurp(out.string() + ".data") == expected);
        fs::remove(out.string() + ".data");
    }
}

TEST(Kermit, RandomBytesFromThePeerNeverBreakThePackets)
{
    std::mt19937 random(99);
    const std::vector<uint8_t> data(5000, 'd');
    for (int round = 0; round < 20; ++round) {
        gSent.clear();
        gRefuseFrom = false;
        QHKermitSendFile(&Capture, "R", data.data(), static_cast<uint32_t>(data.size()));
        for (int i = 0; i < 5000; ++i) {
            // Mostly packet-like noise: SOH, printable characters and CR.
            const unsigned pick = random() % 16;
            // SOH and CR each come up about once in 16, so the noise often looks like the start or
            // end of a packet; the rest are 32 to 126.
            QHKermitOnByteReceived(pick == 0 ? 1 : pick == 1 ? 13 : static_cast<uint8_t>(32 + random() % 95));
        }
        // Whatever happened, every byte sent belongs to a well-formed packet.
        size_t i = 0;
        while (i < gSent.size()) {
            ASSERT_EQ(gSent[i], 1);
            ASSERT_LT(i + 1, gSent.size());
            const int len = gSent[i + 1] - 32;
            ASSERT_GE(len, 3);
            ASSERT_LE(len, 94);
            ASSERT_LT(i + 2 + static_cast<size_t>(len), gSent.size());
            ASSERT_EQ(gSent[i + 2 + static_cast<size_t>(len)], 13);
            i += 3 + static_cast<size_t>(len);
        }
    }
    StartKermit("N", data); // leave the sender with the usual MAXL
}

TEST(XModem, RandomBytesFromThePeerOnlyEverSendBlocksOrEot)
{
    std::mt19937 random(5);
    auto *buffer = static_cast<uint8_t *>(std::malloc(1000));
    std::memset(buffer, 'x', 1000);
    gSent.clear();
    gRefuseFrom = false;
    QHXModemSendFile(&Capture, buffer, 1000);
    for (int i = 0; i < 3000; ++i) {
        const size_t before = gSent.size();
        // About a third are ACKs, so that the transfer moves on through its eight blocks.
        QHXModemOnByteReceived(random() % 3 == 0 ? 0x06 : static_cast<uint8_t>(random()));
        const size_t sent = gSent.size() - before;
        EXPECT_TRUE(sent == 0 || sent == 1 || sent == 132) << sent;
    }
}
