/*
 * Builds and paints a fixed-size credits dialog. The constructor lays out white labels in a child
 * widget and places the version label below it by hand, while paintEvent draws the picture behind
 * them from the window's current size. showEvent places the dialog on the primary screen each time
 * it is shown.
 */
#include "UAbout.h"

#include "VersionLabel.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

TAbout* About = nullptr;

namespace {

constexpr int kClientWidth = 788;
constexpr int kClientHeight = 591;

QLabel* creditLabel(QWidget* parent, const QString& html, bool link)
{
    auto* label = new QLabel(html, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::RichText);
    label->setAttribute(Qt::WA_TranslucentBackground);
    // The palette is copied, changed and set back, so that the label keeps its other colours.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Link, Qt::white);
    label->setPalette(palette);
    QFont font = label->font();
    font.setPixelSize(15);
    label->setFont(font);
    if (link) {
        // Qt opens a clicked link itself, so no slot is needed; links answer to the mouse only.
        label->setOpenExternalLinks(true);
        label->setCursor(Qt::PointingHandCursor);
        label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    }
    return label;
}

QString linkLine(const QString& text, const QString& url)
{
    // Both values are filled in by one call, so a percent mark inside the URL is not taken for a
    // place marker. Only the text is escaped: the URL must be fit for an attribute as it stands.
    return QStringLiteral("<a style=\"color:white\" href=\"%1\">%2</a>").arg(url, text.toHtmlEscaped());
}

} // namespace

TAbout::TAbout(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("About"));
    setWindowTitle(QStringLiteral("VX Debugger"));
    // The size must not change, because the credits area and the version label stand at fixed
    // positions.
    setFixedSize(kClientWidth, kClientHeight);
    QFont font = this->font();
    font.setPixelSize(14);
    setFont(font);

    auto* credits = new QWidget(this);
    // The area is 708 wide and ends at 540, which leaves room for the version label at 561.
    credits->setGeometry(40, 40, kClientWidth - 80, 500);
    auto* layout = new QVBoxLayout(credits);
    layout->setSpacing(10);
    const struct {
        const char* text;
        const char* url;
    } links[] = {
        {"User interface built with the Qt toolkit", "https://www.qt.io"},
        {"Editors built on QScintilla", "https://riverbankcomputing.com/software/qscintilla"},
        {"Unit tests written with GoogleTest", "https://github.com/google/googletest"},
        {"Speed measured with Google Benchmark", "https://github.com/google/benchmark"},
        {"Built with CMake", "https://cmake.org"},
        {"and Ninja", "https://ninja-build.org"},
    };
    for (const auto& link : links)
        layout->addWidget(creditLabel(credits, linkLine(QString::fromLatin1(link.text),
                                                        QString::fromLatin1(link.url)), true));
    layout->addSpacing(20);
    layout->addWidget(creditLabel(credits,
        QStringLiteral("The components named above remain the work and the property of their authors, "
                       "under their own licences."), false));
    layout->addWidget(creditLabel(credits,
        QStringLiteral("A development environment and debugger for the calculators built on the "
                       "Corvid CPU (VX27 and VX28)."), false));
    layout->addWidget(creditLabel(credits,
        QStringLiteral("This program comes as it is, without support of any kind."), false));
    // The stretch takes the height left over, so the labels stay together at the top.
    layout->addStretch();

    VersionLabel1 = new TVersionLabel(this);
    VersionLabel1->setObjectName(QStringLiteral("VersionLabel1"));
    QPalette palette = VersionLabel1->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    VersionLabel1->setPalette(palette);
    VersionLabel1->setCaption(QStringLiteral("Debugger "));
    VersionLabel1->move(10, 561);
    // No layout manages this label, so it must be sized by hand, after the caption has given it
    // its full text.
    VersionLabel1->adjustSize();
}

void TAbout::showEvent(QShowEvent* event)
{
    // Centred on the screen, not on the main window in its corner.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Only the rectangle's size matters at first; moving its centre yields the top left
        // corner. A box the user has dragged returns to the centre when shown again.
        QRect area(QPoint(0, 0), size());
        area.moveCenter(screen->availableGeometry().center());
        move(area.topLeft());
    }
    QDialog::showEvent(event);
}

void TAbout::paintEvent(QPaintEvent*)
{
    // The picture: a night sky over a stepped well, drawn to fill the window.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height());
    sky.setColorAt(0.0, QColor(10, 20, 60));
    sky.setColorAt(0.6, QColor(40, 70, 130));
    sky.setColorAt(1.0, QColor(90, 60, 40));
    painter.fillRect(rect(), sky);

    const int steps = 9;
    // The steps share the lowest 35 percent of the window: at height 591 each is about 23 high.
    const qreal stepHeight = height() * 0.35 / steps;
    for (int i = 0; i < steps; ++i) {
        const qreal inset = width() * 0.05 * i;
        // Step 0 is the topmost and spans the full width; step 8 touches the bottom edge, inset
        // 0.4 of the width on each side. The inset reaches half the width at i = 10, so more than
        // ten steps would leave no width to draw.
        const QRectF step(inset, height() - stepHeight * (steps - i), width() - 2 * inset, stepHeight);
        painter.fillRect(step, QColor(120 - 8 * i, 85 - 6 * i, 55 - 4 * i, 220));
    }
    painter.setPen(Qt::NoPen);
    // A faint disc, 100 across, near the upper right corner; without NoPen it would get an
    // outline.
    painter.setBrush(QColor(255, 255, 255, 40));
    painter.drawEllipse(QPointF(width() * 0.82, height() * 0.16), 50, 50);
}
