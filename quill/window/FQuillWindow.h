#pragma once
// TQuillEmuWindow: the second emulator's own window. It paints the face
// bitmap of the script with the live LCD (drawn by the helper library's
// display thread into a sink we copy from) and the six annunciators, turns
// mouse clicks and PC keys into calculator keys, types texts with a timer,
// drains the serial pipe and carries the State and Speed menus. The session
// (TQuillSession) does the work; the window shows and forwards.

#include "KeyTyping.h"
#include "QuillMDeb.h"
#include "QuillSession.h"

#include <QElapsedTimer>
#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QAction;
class QSocketNotifier;
class TBlendFill;
class TWindowPosSave;

// The LCD as the display sink leaves it; shared with the sink's thread.
struct TQuillLcd {
    std::mutex mutex;
    QImage image;
    QPoint at;
    std::function<void()> changed; // queues a repaint
};

class TQuillEmuWindow : public QMainWindow, public TQuillFrontEnd {
public:
    // stateFile: the project's QuillRam (may be empty). The script is read
    // from the program directory (Script.QuillM, else the built-in one).
    // programDirectory: where the script and the files it names are (the
    // program's directory when empty).
    TQuillEmuWindow(TQuillMachine& machine, const QString& stateFile, const QString& programDirectory = {},
                    QWidget* parent = nullptr);
    // Unhooks the display and stops the emulator before anything goes.
    ~TQuillEmuWindow() override;

    TQuillSession& Session() { return session_; }
    // Called when the user closes the window.
    std::function<void()> onClosed;

    // TQuillFrontEnd
    void LoadObjectFile(const QString& fileName) override;
    void TypeKeys(const QByteArray& text, std::function<void()> onDone) override;
    void PressOn();
    void LoadStateFile(const QString& fileName);

    // What the face shows: the face, the LCD, the lit annunciators.
    QImage FaceImage() const { return face_; }
    QImage LcdImage();
    // Keys still to type, or a done handler still to run.
    bool Typing() const { return !strokes_.empty() || !readWaits_.empty(); }
    // Problems met while starting (script, ROM, ports), as reported.
    QStringList StartProblems() const { return problems_; }

    QAction* LoadRam1 = nullptr;
    QAction* SaveRAm1 = nullptr;
    QAction* LoadRo1 = nullptr;
    QAction* SaveRom1 = nullptr;
    QAction* Reset2 = nullptr;
    QAction* LoadFile1 = nullptr;
    QAction* SaveFile1 = nullptr;
    QAction* ChooseSpeed1 = nullptr;
    QAction* Fast1 = nullptr;
    QAction* SaveState2 = nullptr;
    QAction* LoadState2 = nullptr;
    TBlendFill* BlendFill1 = nullptr;
    TWindowPosSave* WindowPosSave1 = nullptr;
    QTimer* Timer1 = nullptr;   // the state file, a second after the first show
    QTimer* Timer2 = nullptr;   // ends the key flash

    // The key callback: a flash at the key's centre.
    void KeyFeedback(bool pressed, const FQuillWindow::TButton& key);
    // Releases every key held by the mouse or the keyboard.
    void ReleaseHeldKeys();

    // Face input, in face coordinates (the face widget calls them; tests too).
    void faceMouse(bool pressed, QPoint at);
    void faceKey(bool pressed, int qtKey, bool keypad, bool autoRepeat);
    // Whether the script's key map gives the PC key a calculator key.
    bool TakesKey(int qtKey, bool keypad) const;
    void paintFace(QPainter& p);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildMenus();
    bool loadScript(const QByteArray& text);
    void attachDisplay();
    void startSerialDrain();
    void playNextStroke();
    void runReadDoneHandlers();
    void runGuardedAction(const std::function<void()>& action);

    TQuillMachine& m_;
    TQuillSession session_;
    QString stateFile_;
    bool stateLoaded_ = false;
    QImage face_;
    int faceHeight_ = 0;
    QStringList problems_;
    std::shared_ptr<TQuillLcd> lcd_;
    bool displayAttached_ = false;
    uint32_t annunciators_ = 0;
    QTimer* annTimer_ = nullptr;
    QWidget* faceView_ = nullptr;
    QSocketNotifier* serial_ = nullptr;

    // Keys held now: by the mouse (a key index, -1 none) and by the keyboard (PC codes).
    int mouseKey_ = -1;
    QList<int> heldVirtualKeys_;

    // Typing: strokes to play and the done handlers of the texts.
    QTimer* typeTimer_ = nullptr;
    std::deque<TKeyStroke> strokes_;
    std::deque<std::function<void()>> doneHandlers_;
    // Done handlers whose keys are all typed, in order: each waits until the
    // firmware has read every key (read: since when), then the done delay.
    struct TReadWait {
        std::function<void()> handler;
        QElapsedTimer read;     // since every key was read
        QElapsedTimer waiting;  // since the text was typed
    };
    QTimer* doneTimer_ = nullptr;
    std::deque<TReadWait> readWaits_;
};
