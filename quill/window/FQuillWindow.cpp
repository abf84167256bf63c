#include "FQuillWindow.h"

#include "BlendFill.h"
#include "Errors.h"
#include "FSpeed.h"
#include "Prompt.h"
#include "SlotGuard.h"
#include "Utils.h"
#include "windowsPosSave.h"

#ifdef STEPWELL_HAVE_QUILLM
#include "QuillLibraries.h"
#endif

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QSocketNotifier>

#include <unistd.h>

namespace {

QString programDir()
{
    return QCoreApplication::applicationDirPath();
}

// The face: paints and takes the mouse and the keys.
class TQuillFace : public QWidget {
public:
    explicit TQuillFace(TQuillEmuWindow* window) : QWidget(window), w_(window)
    {
        setObjectName(QStringLiteral("Face"));
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        w_->paintFace(p);
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton)
            w_->faceMouse(true, e->position().toPoint());
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton)
            w_->faceMouse(false, e->position().toPoint());
    }
    bool event(QEvent* e) override
    {
        // A key of the calculator's key map is the calculator's, before any shortcut of the program.
        if (e->type() == QEvent::ShortcutOverride) {
            auto* key = static_cast<QKeyEvent*>(e);
            if (w_->TakesKey(key->key(), key->modifiers() & Qt::KeypadModifier)) {
                e->accept();
                return true;
            }
        }
        return QWidget::event(e);
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        w_->faceKey(true, e->key(), e->modifiers() & Qt::KeypadModifier, e->isAutoRepeat());
    }
    void keyReleaseEvent(QKeyEvent* e) override
    {
        w_->faceKey(false, e->key(), e->modifiers() & Qt::KeypadModifier, e->isAutoRepeat());
    }
    void focusOutEvent(QFocusEvent*) override { w_->ReleaseHeldKeys(); }
    // Tab is a calculator key here, not a focus move.
    bool focusNextPrevChild(bool) override { return false; }

private:
    TQuillEmuWindow* w_;
};

#ifdef STEPWELL_HAVE_QUILLM
// On the display thread, with the helper library's display lock held: copy and queue.
void lcdSink(void* context, const uint16_t* pixels, int32_t stride, int32_t width, int32_t height, int32_t x, int32_t y)
{
    auto* lcd = static_cast<TQuillLcd*>(context);
    if (!pixels || width <= 0 || height <= 0)
        return;
    const QImage view(reinterpret_cast<const uchar*>(pixels), width, height, qsizetype(stride) * 2, QImage::Format_RGB555);
    {
        std::lock_guard lock(lcd->mutex);
        lcd->image = view.copy();
        lcd->at = QPoint(x, y);
    }
    if (lcd->changed)
        lcd->changed();
}
#endif

} // namespace

TQuillEmuWindow::TQuillEmuWindow(TQuillMachine& machine, const QString& stateFile, const QString& programDirectory,
                                 QWidget* parent)
    : QMainWindow(parent), m_(machine), session_(machine), stateFile_(stateFile), lcd_(std::make_shared<TQuillLcd>())
{
    setObjectName(QStringLiteral("QuillEmuWindow"));
    setWindowTitle(QStringLiteral("QuillM"));
    setAttribute(Qt::WA_QuitOnClose, false);
    WindowPosSave1 = new TWindowPosSave(this);
    WindowPosSave1->setMainKey(QStringLiteral("Debugger"));

    faceView_ = new TQuillFace(this);
    setCentralWidget(faceView_);
    BlendFill1 = new TBlendFill(faceView_);
    BlendFill1->setObjectName(QStringLiteral("BlendFill1"));
    BlendFill1->setBlendFillType(TBlendFillType::bftConic);
    BlendFill1->setColor1(Qt::white);
    BlendFill1->setColor2(QColor(0, 0, 255));
    BlendFill1->setColor3(Qt::white);
    BlendFill1->setColor4(QColor(255, 0, 0));
    BlendFill1->setRegion(TRegion::rgnElliptic);
    BlendFill1->setGeometry(0, 0, 20, 20);
    BlendFill1->hide();
    Timer2 = new QTimer(this);
    Timer2->setInterval(500);
    connect(Timer2, &QTimer::timeout, BlendFill1, &QWidget::hide);
    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, [this] { runGuardedAction([this] { LoadStateFile(stateFile_); }); });
    typeTimer_ = new QTimer(this);
    typeTimer_->setSingleShot(true);
    connect(typeTimer_, &QTimer::timeout, this, [this] { playNextStroke(); });
    doneTimer_ = new QTimer(this);
    doneTimer_->setSingleShot(true);
    connect(doneTimer_, &QTimer::timeout, this, [this] { runReadDoneHandlers(); });

    session_.onKey = [this](bool pressed, const FQuillWindow::TButton& key) { KeyFeedback(pressed, key); };
    session_.pressOn = [this] { PressOn(); };

    // Relative names in the script are the program directory's.
    const QString dir = programDirectory.isEmpty() ? programDir() : programDirectory;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir);
    QByteArray text;
    QString why;
    try {
        text = LoadFileToString(dir + QStringLiteral("/Script.QuillM"));
    } catch (const std::exception& e) {
        why = QString::fromLocal8Bit(e.what());
    }
    if (text.isEmpty() || !loadScript(text)) {
        if (!text.isEmpty())
            why = problems_.isEmpty() ? why : problems_.takeLast();
        problems_ << QStringLiteral("Script.QuillM: %1 The built-in script is used.").arg(why);
        if (!loadScript(DefaultScript()))
            problems_ << QStringLiteral("The built-in script failed too.");
    }
    QDir::setCurrent(previous);

    buildMenus();
    const QSize faceSize(face_.isNull() ? 320 : face_.width(), face_.isNull() ? 200 : faceHeight_);
    faceView_->setFixedSize(faceSize);
    setFixedSize(faceSize.width(), faceSize.height() + menuBar()->sizeHint().height());

    annTimer_ = new QTimer(this);
    annTimer_->setInterval(200);
    connect(annTimer_, &QTimer::timeout, this, [this] {
        const uint32_t bits = m_.Annunciators() & 0x3F;
        if (bits != annunciators_) {
            annunciators_ = bits;
            faceView_->update();
        }
    });
    annTimer_->start();

    QPointer<QWidget> view = faceView_;
    lcd_->changed = [view] {
        QMetaObject::invokeMethod(view, [view] {
            if (view)
                view->update();
        }, Qt::QueuedConnection);
    };
    attachDisplay();
    startSerialDrain();
    if (!session_.Start())
        problems_ << QStringLiteral("The calculator has no ROM or no RAM: the emulator is not started.");
    WindowPosSave1->Restore();
    if (!problems_.isEmpty())
        Prompt::current().message(QStringLiteral("QuillM"), problems_.join(QLatin1Char('\n')), PromptButtons::Ok,
                                  PromptIcon::Warning);
}

TQuillEmuWindow::~TQuillEmuWindow()
{
    // Released by the debugger (another emulator chosen): the place is kept as
    // when the user closes it.
    if (isVisible())
        WindowPosSave1->Save();
    // The display thread queues repaints of the face: it is unhooked (which
    // waits for a frame under way) before the face goes.
#ifdef STEPWELL_HAVE_QUILLM
    if (displayAttached_ && &m_ == RealQuillMachine())
        QMHelper().QHSetDisplay(nullptr, nullptr, 0, 0, 0, 0, 2);
#endif
    lcd_->changed = nullptr;
    // Then the face, before the rest: its last events (a focus leaving it)
    // must still find this window whole.
    delete std::exchange(faceView_, nullptr);
    BlendFill1 = nullptr;
    typeTimer_->stop();
    doneTimer_->stop();
    strokes_.clear();
    doneHandlers_.clear();
    readWaits_.clear();
    ReleaseHeldKeys();
    m_.Stop();
}

bool TQuillEmuWindow::loadScript(const QByteArray& text)
{
    QuillScript script;
    try {
        script = ParseQuillScript(text);
    } catch (const std::exception& e) {
        problems_ << QString::fromLocal8Bit(e.what());
        return false;
    }
    // Through the one reader: the script may name a pipe or a device.
    QImage face;
    QString faceProblem;
    try {
        face = QImage::fromData(LoadFileToString(QString::fromLocal8Bit(script.faceFile), fileutils::MaxObjectFileBytes));
    } catch (const EStepwell& e) {
        faceProblem = QLatin1Char(' ') + e.message();
    }
    if (face.isNull()) {
        problems_ << QStringLiteral("The face bitmap \"%1\" could not be read.%2")
                         .arg(QString::fromLocal8Bit(script.faceFile), faceProblem);
        return false;
    }
    face_ = face.convertToFormat(QImage::Format_RGB32);
    faceHeight_ = script.faceHeight(face_.height());
    problems_ << session_.ApplyScript(script);
    return true;
}

void TQuillEmuWindow::attachDisplay()
{
#ifdef STEPWELL_HAVE_QUILLM
    if (&m_ != RealQuillMachine())
        return;
    const QuillScript& s = session_.Script();
    QMHelper().QHSetDisplay(&lcdSink, lcd_.get(), s.lcdLeft, s.lcdTop, 131, 64, 2);
    displayAttached_ = true;
#endif
}

void TQuillEmuWindow::startSerialDrain()
{
#ifdef STEPWELL_HAVE_QUILLM
    if (&m_ != RealQuillMachine())
        return;
    const int fd = QMHelper().QHSerialGetHandle();
    if (fd < 0)
        return;
    serial_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    // The calculator's serial output is dropped, so the pipe never fills.
    connect(serial_, &QSocketNotifier::activated, this, [fd] {
        char buffer[256];
        while (::read(fd, buffer, sizeof buffer) > 0) {
        }
    });
#endif
}

QImage TQuillEmuWindow::LcdImage()
{
    std::lock_guard lock(lcd_->mutex);
    return lcd_->image;
}

void TQuillEmuWindow::paintFace(QPainter& p)
{
    if (face_.isNull()) {
        p.fillRect(faceView_->rect(), Qt::darkGray);
        return;
    }
    p.drawImage(0, 0, face_);
    // The LCD is taken under the lock and drawn outside it: the display
    // thread waits for this lock in its sink while it holds the helper
    // library's display lock, and the frames the emulator delivers meanwhile
    // wait until it is free. Drawing may
    // take long (Qt converts the 5-5-5 image, partly on its own threads).
    QImage lcd;
    QPoint at;
    {
        std::lock_guard lock(lcd_->mutex);
        lcd = lcd_->image;
        at = lcd_->at;
    }
    if (!lcd.isNull())
        p.drawImage(at, lcd);
    const QuillScript& s = session_.Script();
    for (int i = 0; i < 6; ++i)
        if (annunciators_ & (1u << i))
            p.drawImage(s.annunciatorTarget(i), face_, s.annunciatorGlyph(i));
}

// --- keys --------------------------------------------------------------------------------

void TQuillEmuWindow::KeyFeedback(bool, const FQuillWindow::TButton& key)
{
    if (!BlendFill1)
        return; // the window is going
    const QPoint centre(key.centreX(), key.centreY());
    // A key off the face flashes nowhere to be seen: its place may be anywhere in int32.
    if (!faceView_->rect().contains(centre))
        return;
    BlendFill1->setGeometry(centre.x() - 10, centre.y() - 10, 20, 20);
    BlendFill1->show();
    BlendFill1->raise();
    Timer2->start();
}

void TQuillEmuWindow::faceMouse(bool pressed, QPoint at)
{
    if (pressed) {
        if (mouseKey_ >= 0)
            session_.PressKey(mouseKey_, false);
        mouseKey_ = session_.MouseEvent(true, at.x(), at.y());
    } else if (mouseKey_ >= 0) {
        // The key that went down comes up, wherever the pointer is now.
        session_.PressKey(std::exchange(mouseKey_, -1), false);
    }
}

bool TQuillEmuWindow::TakesKey(int qtKey, bool keypad) const
{
    const int vk = VirtualKeyOfQtKey(qtKey, keypad);
    return vk != 0 && session_.Script().keyForVirtualKey(vk) >= 0;
}

void TQuillEmuWindow::faceKey(bool pressed, int qtKey, bool keypad, bool autoRepeat)
{
    if (autoRepeat)
        return;
    const int vk = VirtualKeyOfQtKey(qtKey, keypad);
    if (vk == 0)
        return;
    if (pressed) {
        if (heldVirtualKeys_.contains(vk))
            return;
        if (session_.KeyEvent(true, vk) >= 0)
            heldVirtualKeys_.append(vk);
    } else if (heldVirtualKeys_.removeAll(vk) > 0) {
        session_.KeyEvent(false, vk);
    }
}

void TQuillEmuWindow::ReleaseHeldKeys()
{
    if (mouseKey_ >= 0)
        session_.PressKey(std::exchange(mouseKey_, -1), false);
    for (int vk : std::exchange(heldVirtualKeys_, {}))
        session_.KeyEvent(false, vk);
}

// --- typing ---------------------------------------------------------------------------

void TQuillEmuWindow::TypeKeys(const QByteArray& text, std::function<void()> onDone)
{
    const bool idle = strokes_.empty();
    const QList<TKeyStroke> strokes = QuillTyping::Strokes(text, bool(onDone));
    strokes_.insert(strokes_.end(), strokes.begin(), strokes.end());
    if (onDone)
        doneHandlers_.push_back(std::move(onDone));
    if (idle && !strokes_.empty())
        typeTimer_->start(strokes_.front().delayMs);
}

void TQuillEmuWindow::playNextStroke()
{
    if (strokes_.empty())
        return;
    const TKeyStroke stroke = strokes_.front();
    strokes_.pop_front();
    if (stroke.done) {
        if (!doneHandlers_.empty()) {
            readWaits_.push_back({std::move(doneHandlers_.front()), {}, {}});
            readWaits_.back().waiting.start();
            doneHandlers_.pop_front();
            if (!doneTimer_->isActive())
                doneTimer_->start(0);
        }
    } else {
        session_.KeyEvent(stroke.press, stroke.key);
    }
    if (!strokes_.empty())
        typeTimer_->start(strokes_.front().delayMs);
}

void TQuillEmuWindow::runReadDoneHandlers()
{
    // A done handler looks at what the keys made the calculator do (the
    // build searches RAM for the program they load): it waits until the
    // firmware has read every key, however little time the emulator's thread
    // gets, and the done delay after that. Keys typed meanwhile go on. A
    // calculator busy with a program reads none: after the limit the handler
    // runs all the same and finds what was taken.
    if (readWaits_.empty())
        return;
    const bool allRead = !session_.KeysWaiting();
    for (TReadWait& wait : readWaits_)
        if (!wait.read.isValid() && (allRead || wait.waiting.elapsed() >= QuillTyping::ReadWaitLimit))
            wait.read.start();
    TReadWait& first = readWaits_.front();
    if (first.read.isValid() && first.read.elapsed() >= QuillTyping::DoneDelay) {
        const std::function<void()> done = std::move(first.handler);
        readWaits_.pop_front();
        runGuardedAction(done);
    }
    if (!readWaits_.empty())
        doneTimer_->start(QuillTyping::ReadPollDelay);
}

void TQuillEmuWindow::PressOn()
{
    TypeKeys(QByteArray(1, '\x1B'), nullptr);
}

// --- state and download -----------------------------------------------------------------

void TQuillEmuWindow::LoadObjectFile(const QString& fileName)
{
    session_.LoadObjectFile(fileName);
}

void TQuillEmuWindow::LoadStateFile(const QString& fileName)
{
    session_.LoadStateFile(fileName);
    faceView_->update();
}

void TQuillEmuWindow::runGuardedAction(const std::function<void()>& action)
{
    runGuarded(action);
}

void TQuillEmuWindow::buildMenus()
{
    auto item = [this](QMenu* menu, const char* name, const QString& caption) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    QMenu* state = menuBar()->addMenu(QStringLiteral("State"));
    LoadRam1 = item(state, "LoadRam1", QStringLiteral("Load Ram"));
    SaveRAm1 = item(state, "SaveRAm1", QStringLiteral("Save Ram"));
    LoadRo1 = item(state, "LoadRo1", QStringLiteral("Load Rom"));
    SaveRom1 = item(state, "SaveRom1", QStringLiteral("Save Rom"));
    Reset2 = item(state, "Reset2", QStringLiteral("Reset"));
    LoadFile1 = item(state, "LoadFile1", QStringLiteral("Load File"));
    SaveFile1 = item(state, "SaveFile1", QStringLiteral("Save File"));
    // Off as the window was designed; Save File keeps its action for the day it is turned on.
    for (QAction* off : {LoadRo1, SaveRom1, SaveFile1})
        off->setEnabled(false);
    QMenu* speed = menuBar()->addMenu(QStringLiteral("Speed"));
    ChooseSpeed1 = item(speed, "ChooseSpeed1", QStringLiteral("Choose Speed"));
    ChooseSpeed1->setCheckable(true);
    Fast1 = item(speed, "Fast1", QStringLiteral("Fast"));
    Fast1->setCheckable(true);
    QMenu* snapshot = menuBar()->addMenu(QStringLiteral("State"));
    SaveState2 = item(snapshot, "SaveState2", QStringLiteral("Save State"));
    LoadState2 = item(snapshot, "LoadState2", QStringLiteral("Load State"));

    auto guarded = [this](QAction* a, std::function<void()> action) {
        connect(a, &QAction::triggered, this, guardSlot(std::move(action)));
    };
    guarded(LoadRam1, [this] {
        const QString file = Prompt::current().openFileName(QStringLiteral("Load Ram"), QString(),
                                                               QStringLiteral("*.quill"));
        if (!file.isEmpty())
            LoadStateFile(file);
    });
    // What it is to save was never settled: the dialog only.
    guarded(SaveRAm1, [this] {
        (void)Prompt::current().saveFileName(QStringLiteral("Save Ram"), QString(), QStringLiteral("*.vx"));
    });
    guarded(Reset2, [this] { session_.Reset(); });
    guarded(LoadFile1, [this] {
        const QString file = Prompt::current().openFileName(QStringLiteral("Load File"), QString(), QString());
        if (!file.isEmpty())
            LoadObjectFile(file);
    });
    guarded(SaveFile1, [this] {
        QString file = Prompt::current().saveFileName(QStringLiteral("Save File"), QString(),
                                                      QStringLiteral("*.vx"));
        if (file.isEmpty())
            return;
        if (QFileInfo(file).suffix().isEmpty())
            file += QStringLiteral(".vx");
        session_.SaveStateFile(file);
    });
    guarded(SaveState2, [this] {
        if (!session_.SaveSnapshot())
            throw EStepwell(QStringLiteral("The emulator's state could not be taken."));
    });
    guarded(LoadState2, [this] { session_.LoadSnapshot(); });
    guarded(ChooseSpeed1, [this] {
        if (Speed)
            Speed->setVisible(ChooseSpeed1->isChecked());
    });
    if (Speed) {
        // The dialog closed by itself: the mark follows.
        connect(Speed, &QDialog::finished, this, [this] { ChooseSpeed1->setChecked(false); });
        ChooseSpeed1->setChecked(Speed->isVisible());
        Fast1->setChecked(Speed->Fast());
        Speed->addFastListener(this, [this](bool fast) { Fast1->setChecked(fast); });
    }
    guarded(Fast1, [this] {
        if (Speed)
            Speed->SetFast(Fast1->isChecked());
    });
}

// --- window events --------------------------------------------------------------------------

void TQuillEmuWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    faceView_->setFocus();
    // The project's state file, once, about a second after the first show.
    if (!stateLoaded_ && !stateFile_.isEmpty() && session_.Ready()) {
        stateLoaded_ = true;
        Timer1->start();
    }
}

void TQuillEmuWindow::hideEvent(QHideEvent* event)
{
    ReleaseHeldKeys();
    QMainWindow::hideEvent(event);
}

void TQuillEmuWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        ReleaseHeldKeys();
    QMainWindow::changeEvent(event);
}

void TQuillEmuWindow::closeEvent(QCloseEvent* event)
{
    ReleaseHeldKeys();
    WindowPosSave1->Save();
    event->accept();
    if (onClosed)
        onClosed();
}
