/*
 * Shows a small fixed-size dialog with one centred line of text while the UI thread is busy. The
 * constructor builds and places the window but leaves it hidden; the first status shows it. Each
 * status then runs the pending events itself, because the busy thread does not return to the event
 * loop.
 */
#include "Progress.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>

namespace {
constexpr int kClientWidth = 417;
constexpr int kClientHeight = 37;
// Lets the window paint before the work goes on.
constexpr int kFirstShowPauseMs = 100;
} // namespace

TLoadForm::TLoadForm(QWidget* parent, std::function<void(int)> sleep)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), sleep_(std::move(sleep))
{
    // Calling an empty std::function throws, and SetStatus would swallow that before setting its
    // first text.
    if (!sleep_)
        sleep_ = [](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); };
    setObjectName(QStringLiteral("LoadForm"));
    setWindowTitle(QStringLiteral("Loading"));
    setFixedSize(kClientWidth, kClientHeight);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    QFont font = Label1->font();
    font.setPixelSize(16);
    Label1->setFont(font);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Label1);
    centreOnScreen();
}

void TLoadForm::centreOnScreen()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // On an available area of 1920 by 1040 at the origin, the centre is (959, 519) and the
        // window goes to (751, 501).
        QRect area(QPoint(0, 0), size());
        area.moveCenter(screen->availableGeometry().center());
        move(area.topLeft());
    }
}

void TLoadForm::SetStatus(const QString& text)
{
    try {
        if (!isVisible()) {
            show();
            QCoreApplication::processEvents();
            sleep_(kFirstShowPauseMs);
        }
        Label1->setText(text);
        // This delivers input events too, so other handlers can run before SetStatus returns.
        QCoreApplication::processEvents();
    } catch (...) {
        // The status line is a courtesy; the operation goes on without it.
    }
}
