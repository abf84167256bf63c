// The far end of the emulated serial line in the transfer tests: a small
// Kermit or XModem receiver of its own, on stdin and stdout.
//
//   qmhelper_serial_peer kermit OUT MAXL [noise|nak]
//   qmhelper_serial_peer xmodem OUT [nak]
//
// It writes what it received to OUT.name and OUT.data and exits 0, or exits
// with a message and a nonzero code at the first protocol fault it sees.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Plays the receiving end of a Kermit or XModem transfer and holds the sender to the protocol: a
// bad packet ends the process where a real receiver would ask again. main picks the protocol, and
// the chosen loop pulls bytes through ReadByte, checks a complete packet, answers through Send and
// collects the payload in memory. Output is written only after the sender has closed the transfer
// and got its last ACK, so a caller must wait for the process to exit before it reads the files.
uint8_t ReadByte()
{
    uint8_t b;
    for (;;) {
        const ssize_t n = read(0, &b, 1);
        // A negative result goes round the loop again; only end of file counts as a closed line.
        if (n == 1)
            return b;
        if (n == 0) {
            std::fprintf(stderr, "peer: the line closed\n");
            std::exit(3);
        }
    }
}

void Send(const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(1, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            std::exit(4);
        // write may take fewer bytes than it was offered, so the next call starts after those
        // already gone.
        done += static_cast<size_t>(n);
    }
}

[[noreturn]] void Fail(const char *what)
{
    std::fprintf(stderr, "peer: %s\n", what);
    std::exit(2);
}

void WriteFile(const std::string &path, const std::string &content)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        Fail("cannot write the output");
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
}

// CRC-16/KERMIT four bits at a time.
uint16_t Crc(const std::string &s)
{
    unsigned crc = 0;
    for (unsigned char c : s) {
        // Low nibble first. The three set bits of 0x1081 lie far enough apart that the product of
        // a nibble has no carries and equals a table entry. The single byte 01 gives 0x1081 after
        // this step and 0x1189 after the next.
        crc = (crc >> 4) ^ (((crc ^ c) & 15) * 0x1081);
        crc = (crc >> 4) ^ (((crc ^ (c >> 4)) & 15) * 0x1081);
    }
    return static_cast<uint16_t>(crc);
}

char Tochar(int x) { return static_cast<char>(x + 32); }

std::string Check1(const std::string &s)
{
    unsigned sum = 0;
    for (unsigned char c : s)
        sum += c;
    sum &= 255;
    // The top two bits of the sum are folded into the low six, so they still count. A sum of 197
    // gives 197 + 3 = 200, then 200 & 63 = 8, sent as '('.
    return std::string(1, Tochar(static_cast<int>((sum + (sum >> 6)) & 63)));
}

std::string Check3(const std::string &s)
{
    const unsigned crc = Crc(s);
    // Sixteen bits go out as 4, 6 and 6, each made printable: 0x1189 splits into 1, 6 and 9 and
    // becomes "!&)".
    return {Tochar((crc >> 12) & 15), Tochar((crc >> 6) & 63), Tochar(crc & 63)};
}

std::string Packet(int seq, char type, const std::string &data, bool type1)
{
    std::string body;
    // LEN counts what follows it: sequence, type, data and check. An empty ACK with a
    // three-character check has 0 + 2 + 3 = 5, sent as '%'.
    body += Tochar(static_cast<int>(data.size()) + 2 + (type1 ? 1 : 3));
    body += Tochar(seq);
    body += type;
    body += data;
    body += type1 ? Check1(body) : Check3(body);
    return "\x01" + body + "\r";
}

int Kermit(const std::string &out, int maxl, const std::string &mode)
{
    std::string name, data;
    int expectedSeq = 0;
    bool nakDone = false;
    for (;;) {
        // Whatever precedes the SOH is dropped.
        while (ReadByte() != 1) {
        }
        const uint8_t lenChar = ReadByte();
        const int len = lenChar - 32;
        if (len < 3 || len > 94)
            Fail("bad LEN");
        // The block check covers LEN too, so it stays at the front of the body.
        std::string body(1, static_cast<char>(lenChar));
        for (int i = 0; i < len; ++i)
            body += static_cast<char>(ReadByte());
        if (ReadByte() != '\r')
            Fail("packet not ended by CR");
        const int seq = body[1] - 32;
        const char type = body[2];
        // Send-Init travels before anything is agreed, so it has the one-character check and the
        // full length limit of 94.
        const bool init = type == 'S';
        if (len > (init ? 94 : maxl))
            Fail("packet longer than MAXL");
        const size_t checkLen = init ? 1 : 3;
        const std::string checked = body.substr(0, body.size() - checkLen);
        const std::string check = body.substr(body.size() - checkLen);
        if (check != (init ? Check1(checked) : Check3(checked)))
            Fail("bad block check");
        if (seq != expectedSeq)
            Fail("unexpected sequence number");
        const std::string field = checked.substr(3);
        for (unsigned char c : field)
            if (c < 32 || c > 126)
                Fail("control character inside a packet");

        if (mode == "nak" && type == 'D' && !nakDone) {
            nakDone = true;
            // Neither data nor expectedSeq has changed yet, so the sender must repeat this packet
            // under the same number.
            Send(Packet(seq, 'N', "", false));
            continue;
        }
        if (mode == "noise" && !init) {
            std::string spoiled = Packet(seq, 'Y', "", false);
            // Index 4 is the first check character, after SOH, LEN, SEQ and TYPE. The good ACK
            // still follows below, so the sender has to ignore this one.
            spoiled[4] = spoiled[4] == '!' ? '"' : '!'; // a wrong block check
            Send(spoiled);
        }
        switch (type) {
        case 'S':
            // The first character, the sender's own MAXL, is left open; the other seven must match
            // exactly.
            if (field.size() != 8 || field.substr(1) != "* @-#Y3")
                Fail("unexpected Send-Init parameters");
            Send(Packet(seq, 'Y', std::string(1, Tochar(maxl)) + "* @-#N3", true));
            break;
        case 'F':
            name = field;
            Send(Packet(seq, 'Y', "", false));
            break;
        case 'D':
            for (size_t i = 0; i < field.size(); ++i) {
                unsigned char c = static_cast<unsigned char>(field[i]);
                unsigned high = 0;
                // 'Y' is the prefix for the eighth bit and '#' the one for control characters, in
                // that order. "Y#A" decodes to 0x81, while "#Y" and "##" stand for the plain
                // characters.
                if (c == 'Y') {
                    high = 128;
                    c = static_cast<unsigned char>(field.at(++i));
                }
                if (c == '#') {
                    c = static_cast<unsigned char>(field.at(++i));
                    if (c != '#' && c != 'Y')
                        c ^= 64;
                }
                data += static_cast<char>(c | high);
            }
            Send(Packet(seq, 'Y', "", false));
            break;
        case 'Z':
            Send(Packet(seq, 'Y', "", false));
            break;
        case 'B':
            Send(Packet(seq, 'Y', "", false));
            WriteFile(out + ".name", name);
            WriteFile(out + ".data", data);
            return 0;
        default:
            Fail("unexpected packet type");
        }
        expectedSeq = (expectedSeq + 1) % 64;
    }
}

int XModem(const std::string &out, const std::string &mode)
{
    std::string data;
    uint8_t expected = 1;
    bool nakDone = false;
    Send("\x15"); // NAK: start, with checksums
    for (;;) {
        const uint8_t head = ReadByte();
        if (head == 4) {
            Send("\x06");
            WriteFile(out + ".data", data);
            return 0;
        }
        if (head != 1)
            Fail("expected SOH or EOT");
        const uint8_t number = ReadByte(), complement = ReadByte();
        std::string block;
        unsigned sum = 0;
        for (int i = 0; i < 128; ++i) {
            block += static_cast<char>(ReadByte());
            sum += static_cast<uint8_t>(block.back());
        }
        const uint8_t check = ReadByte();
        // The second byte is the complement of the first: block 1 arrives as 01 FE. The counter is
        // a byte, so 0 follows 255.
        if (number != expected || complement != 255 - number)
            Fail("bad block number");
        if (check != (sum & 255))
            Fail("bad checksum");
        if (mode == "nak" && !nakDone) {
            nakDone = true;
            Send("\x15");
            continue;
        }
        // Blocks are kept whole, so the output length is a multiple of 128 and includes the
        // sender's padding.
        data += block;
        ++expected;
        Send("\x06");
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        Fail("usage");
    const std::string kind = argv[1], out = argv[2];
    if (kind == "kermit" && argc >= 4)
        return Kermit(out, std::atoi(argv[3]), argc >= 5 ? argv[4] : "");
    if (kind == "xmodem")
        return XModem(out, argc >= 4 ? argv[3] : "");
    Fail("usage");
}
