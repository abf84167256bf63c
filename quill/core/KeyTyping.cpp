/*
 * Turns text into a timed list of key strokes, and Qt keys into PC key codes. Strokes() looks up
 * each character with QuillKeyOfChar() and gives each stroke a delay counted from the one before;
 * LongestMs() adds those delays up to bound the whole typing. VirtualKeyOfQtKey() is a separate
 * mapping that the typing doesn't use.
 */
#include "KeyTyping.h"

std::optional<int> QuillKeyOfChar(char c)
{
    const auto u = uint8_t(c);
    // Case is lost: 'q' and 'Q' both give 81, and no shift is added for either.
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 'A';
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return u;
    switch (u) {
    case 17: // the evaluator's shift
    case 19: // the build's shift (the first emulator's code): the same left-shift key
        return 17;
    case 16: return 16;   // right shift
    case '\t': return 9;  // alpha
    case '*': return '*';
    case '-': return '-';
    case '+': return 187;
    case '.': return '.';
    case ' ': return ' ';
    case '\r': return 13;
    case 8: return 8;
    case 27: return 27;   // ON
    default: return std::nullopt;
    }
}

QList<TKeyStroke> QuillTyping::Strokes(const QByteArray& text, bool withDone)
{
    QList<TKeyStroke> strokes;
    // The time owed before the next stroke; it builds up until a stroke takes it. "AA" gives the
    // delays 500, 50, 260 and 50.
    int wait = StartDelay;
    char previous = 0;
    for (char c : text) {
        if (c == previous)
            wait += RepeatDelay;
        previous = c;
        const std::optional<int> key = QuillKeyOfChar(c);
        if (!key) {
            // A character without a key still takes its 60 ms, added to the next stroke's delay.
            wait += PressDelay + ReleaseDelay;
            continue;
        }
        strokes.append({wait, *key, true, false});
        strokes.append({PressDelay, *key, false, false});
        wait = ReleaseDelay;
    }
    // Empty text still gives this one stroke, after 500 ms.
    if (withDone)
        strokes.append({wait, 0, false, true});
    return strokes;
}

int QuillTyping::LongestMs(const QByteArray& text)
{
    int strokes = 0;
    for (const TKeyStroke& stroke : Strokes(text, true))
        strokes += stroke.delayMs;
    // For "A" this is 560 + 5000 + 600 + 40 = 6200 ms.
    return strokes + ReadWaitLimit + DoneDelay + 2 * ReadPollDelay;
}

#include <Qt>

int VirtualKeyOfQtKey(int qtKey, bool keypad)
{
    // Keypad digits get codes of their own, such as 103 for 7; keypad keys not listed here fall
    // through to the general codes below.
    if (keypad) {
        if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
            return 96 + (qtKey - Qt::Key_0);
        switch (qtKey) {
        case Qt::Key_Asterisk: return 106;
        case Qt::Key_Plus: return 107;
        case Qt::Key_Minus: return 109;
        case Qt::Key_Period: case Qt::Key_Comma: return 110;
        case Qt::Key_Slash: return 111;
        case Qt::Key_Enter: return 13;
        default: break;
        }
    }
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return qtKey; // the same codes as ASCII
    switch (qtKey) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Return: case Qt::Key_Enter: return 13;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_CapsLock: return 20;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Asterisk: return 106;
    // A key that carries both = and + gives the same code with or without Shift.
    case Qt::Key_Plus: case Qt::Key_Equal: return 187;
    case Qt::Key_Minus: return '-';
    case Qt::Key_Period: return 190;
    case Qt::Key_Slash: return 111;
    case Qt::Key_Apostrophe: return 222;
    case Qt::Key_Backslash: return 220;
    default: return 0;
    }
}
