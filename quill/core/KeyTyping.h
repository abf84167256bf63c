#pragma once
// Typing a text on the second emulator's keyboard: each character becomes the
// PC key code of a key line of the script (a table of its own, so that the
// build's shifted P and the evaluator's keys type whatever the key map's
// codes for punctuation), and the text becomes a timed list of presses and
// releases that a timer on the UI thread plays. The times are only the least
// a key is held and waited for: the emulator holds every key down until the
// firmware has read it, so keys typed while its thread gets little or no
// time (a loaded machine, a stopped emulator) still all arrive, in order.
// A done handler runs only once the firmware has read every key typed (it may
// search RAM for what the keys made the calculator do), and the done delay
// after that.

#include <QByteArray>
#include <QList>

#include <optional>

// The key code that types c; none for a character the calculator has no key for.
std::optional<int> QuillKeyOfChar(char c);

struct TKeyStroke {
    int delayMs = 0;      // wait before this stroke
    int key = 0;          // the PC key code (TScriptLoader::KeyEvent)
    bool press = false;
    bool done = false;    // the last stroke of a text that has a done handler: no key
};

struct QuillTyping {
    static constexpr int StartDelay = 500, RepeatDelay = 250, PressDelay = 50, ReleaseDelay = 10, DoneDelay = 600;
    // How often a done handler that waits for the firmware to read the keys looks again.
    static constexpr int ReadPollDelay = 20;
    // How long it waits at most: a calculator busy with a program reads no
    // key, and the handler must still run to tell so.
    static constexpr int ReadWaitLimit = 5000;
    // The strokes of a text: 500 ms, then per character (250 ms more when it
    // repeats the one before) a press, 50 ms, a release, 10 ms; with a done
    // handler a last stroke that hands it over: it runs once the firmware has
    // read every key, DoneDelay after that.
    static QList<TKeyStroke> Strokes(const QByteArray& text, bool withDone);
    // The longest the typing of text with a done handler takes until the
    // handler runs: its strokes, the read wait and the done delay, each of
    // the two ending at a look.
    static int LongestMs(const QByteArray& text);
};

// The PC key code (as the script's key lines write it) of a Qt key; 0 for none.
int VirtualKeyOfQtKey(int qtKey, bool keypad);
