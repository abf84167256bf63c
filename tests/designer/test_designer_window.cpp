/*
 * Drives the form designer window the way a user does, through its buttons, edits, spin boxes and
 * mouse, and checks the outcome in the object models, the saved files and the questions asked.
 * Button3 adds a label and Button4 a field; Button1 writes the design into Memo2 as source and
 * Button2 reads it back from there. Dialogs are answered from queues: a test fills the prompt's
 * answers and fileNames before the action and reads shown afterwards. Tests that need several
 * designs make their own windows, but these share the fixture's one prompt, so leftovers in its
 * queues or in shown carry over until a test resets them.
 */
#include "FInformEdit.h"

#include "../common/FailureMessage.h"
#include "../common/SpecialFiles.h"

#include "InformEditFullPageEdit.h"

#include "../common/Latin1Entries.h"

#include "EditorControl.h"
#include "Errors.h"
#include "Prompt.h"
#include "QtTestApp.h"
#include "Utils.h"
#include "VXObjectWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QScreen>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

STEPWELL_QT_TEST_APP;

namespace {

// Gives each test a fresh window with the recording prompt already in place, so that a question is
// answered from the test's queues instead of waiting for a user.
class DesignerWindow : public ::testing::Test {
protected:
    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse, so the settings and the prompt exist before the window does and outlive it.
    TemporarySettings settings;
    RecordingPrompt prompt;
    ScopedPrompt scoped{prompt};
    TIfEdit window;

    // The model names in the order of window.Objects. Models hold Latin-1 bytes, hence the
    // conversion before they are compared with QString lists.
    QStringList names() const
    {
        QStringList out;
        for (TVXObjet* object : window.Objects)
            out << QString::fromLatin1(object->model().Name);
        return out;
    }
};

TEST_F(DesignerWindow, NewObjectsGetFreeNamesFromTheTitle)
{
    window.Button3Click();
    window.Button3Click();
    EXPECT_EQ(names(), (QStringList{"TitleLabel0", "TitleLabel1"}));
    EXPECT_EQ(window.Current, window.Objects[1]);
    EXPECT_EQ(window.ComboBox1->currentText(), "Label TitleLabel1");

    // The two labels keep their old names, so under the new title the numbers start again at 0. A
    // name replaces the space with an underscore, while a caption takes the title as typed.
    window.Edit1->setText("My Form");
    window.Button4Click();
    EXPECT_EQ(names().last(), "My_FormField0");
    window.Button3Click();
    EXPECT_EQ(window.Current->model().Caption, "My FormLabel0") << "captions keep the space";
    EXPECT_EQ(window.Current->model().Name, "My_FormLabel0");
}

// On a first run the window opens fitted to the screen: its bottom edge, with
// the buttons that save and open, stays on it; and it needs no more room than
// a 1024 x 768 screen has.
TEST_F(DesignerWindow, OnAFirstRunItOpensFittedToTheScreen)
{
    window.show();
    const QRect available = window.screen()->availableGeometry();
    const QRect frame = window.frameGeometry();
    // QRect::bottom() is the last row inside the rectangle, so equal bottoms still fit. The right
    // edge is not part of this condition.
    EXPECT_TRUE(available.contains(frame.topLeft()) && frame.bottom() <= available.bottom())
        << "window at " << frame.x() << "," << frame.y() << " " << frame.width() << " x " << frame.height();
    // QPoint(0, height()) lies one row below the button, which is why 1 is added to the limit. On
    // a screen whose last row is 767, a button ending in that row maps to 768 and passes.
    for (QPushButton* button : {window.Button1, window.Button2, window.Button3, window.Button4, window.Button5,
                                window.Button6, window.Button7, window.Button8})
        EXPECT_LE(button->mapToGlobal(QPoint(0, button->height())).y(), available.bottom() + 1)
            << button->text().toStdString();
    const QSize usualFrame(16, 40);
    // The room left for the window's contents is 1024 - 16 = 1008 wide and 768 - 32 - 40 = 696
    // high.
    const QSize smallScreen = QSize(1024, 768 - 32) - usualFrame; // less a panel
    // expandedTo takes the larger value in each direction, so the result stays equal only if
    // neither the width nor the height needs more. A hint of 900 x 700 would give 1008 x 700 and
    // fail.
    EXPECT_TRUE(smallScreen.expandedTo(window.minimumSizeHint()) == smallScreen)
        << "needs " << window.minimumSizeHint().width() << " x " << window.minimumSizeHint().height();
}

TEST_F(DesignerWindow, NewObjectsLandInFreeSpaceBelowTheTitleBar)
{
    // The rectangle as the model stores it. It is compared with the widget's geometry below, since
    // the model is what gets saved and the widget is what the user sees; the two must agree.
    const auto bounds = [](const TVXObjet* object) {
        const TVXObjectModel& m = object->model();
        return QRect(m.Left, m.Top, m.Width, m.Height);
    };
    // Labels and fields alternate, so the search for free space has to cope with both sizes next
    // to each other.
    for (int i = 0; i < 3; ++i) {
        window.Button3Click();
        window.Button4Click();
    }
    ASSERT_EQ(window.Objects.size(), 6u);
    for (size_t i = 0; i < window.Objects.size(); ++i) {
        const QRect placed = bounds(window.Objects[i]);
        EXPECT_FALSE(placed.intersects(bounds(window.Title))) << "object " << i << " on the title bar";
        EXPECT_EQ(placed, window.Objects[i]->geometry()) << "object " << i;
        // Looking only at earlier objects checks each pair once, 15 pairs for the six objects, and
        // never compares an object with itself.
        for (size_t j = 0; j < i; ++j)
            EXPECT_FALSE(placed.intersects(bounds(window.Objects[j]))) << "objects " << j << " and " << i;
    }
}

TEST_F(DesignerWindow, WithNoObjectCurrentTheBoundsAndVisibleBoxesShowNone)
{
    // The ways to end up with no current object; each case gets a designer of its own, so the
    // first cannot influence the second.
    const struct {
        const char* after;
        std::function<void(TIfEdit&)> release;
    } cases[] = {
        {"Delete", [](TIfEdit& w) { w.Button5Click(); }},
        {"a load", [](TIfEdit& w) {
             // A load without a file: the design is written into Memo2 and read back from it. The
             // objects are made anew, and none of them is selected afterwards.
             w.Button1Click();
             w.Button2Click();
         }},
    };
    for (const auto& c : cases) {
        TIfEdit designer;
        designer.Button4Click();
        // Values other than zero, together with the ticked box below, make sure that the zeros and
        // the cleared box checked later come from losing the object and were not there from the
        // start.
        designer.SpinEdit1->setValue(20);
        designer.SpinEdit2->setValue(30);
        ASSERT_TRUE(designer.CheckBox1->isChecked());
        c.release(designer);
        ASSERT_EQ(designer.Current, nullptr) << c.after;
        for (QSpinBox* spin : {designer.SpinEdit1, designer.SpinEdit2, designer.SpinEdit3, designer.SpinEdit4}) {
            EXPECT_EQ(spin->value(), 0) << c.after;
            EXPECT_FALSE(spin->isEnabled()) << c.after;
        }
        EXPECT_FALSE(designer.CheckBox1->isChecked()) << c.after;
        EXPECT_FALSE(designer.CheckBox1->isEnabled()) << c.after;
        // The boxes come back with the next object.
        designer.Button3Click();
        EXPECT_TRUE(designer.SpinEdit1->isEnabled()) << c.after;
        EXPECT_TRUE(designer.CheckBox1->isChecked()) << c.after;
    }
}

TEST_F(DesignerWindow, ShowingAnInspectorNeverMakesTheWindowTallerThanItOpens)
{
    window.show();
    // Taken before an object is selected. A visible inspector adds to the minimum size hint, and a
    // top-level window whose layout needs more than its height would be made to grow.
    const int opened = window.height();
    window.Button4Click();  // the field inspector is the tallest
    EXPECT_TRUE(window.Panel2->isVisible());
    EXPECT_LE(window.minimumSizeHint().height(), opened);
    window.Button3Click();
    EXPECT_TRUE(window.Panel3->isVisible());
    EXPECT_LE(window.minimumSizeHint().height(), opened);
}

TEST_F(DesignerWindow, ADoubleClickOnAValueMemoEditsItInTheFullPageEditor)
{
    TFIFullPageEdit fullPage;
    // The double click finds the editor through this global pointer. It points at a local object,
    // so it is set back to null before the test ends.
    FIFullPageEdit = &fullPage;
    window.Button4Click();
    window.Edit3->setPlainText(QStringLiteral("one"));
    QString shown;
    // Queued before the double click, because that call returns only after the editor has been
    // dealt with: the callback has to run in the event loop inside it. Set up afterwards, it would
    // come too late to press the button.
    QTimer::singleShot(0, &fullPage, [&] {
        shown = fullPage.znCustomEdit1->text();
        fullPage.znCustomEdit1->setText(QStringLiteral("# 1\n# 2"));
        fullPage.BitBtn1->click();
    });
    // A QPlainTextEdit is a scroll area and gets its mouse events through its viewport, so the
    // click is sent there.
    QTest::mouseDClick(window.Edit3->viewport(), Qt::LeftButton);
    FIFullPageEdit = nullptr;
    EXPECT_EQ(shown, QStringLiteral("one"));
    EXPECT_EQ(window.Edit3->toPlainText(), QStringLiteral("# 1\n# 2"));
    // The editor's text has bare line feeds and no final one; the model stores CR LF after every
    // line, the last included.
    EXPECT_EQ(window.Objects.front()->model().Init, QByteArray("# 1\r\n# 2\r\n"));
}

TEST_F(DesignerWindow, DeletingTheMiddleObjectSelectsTheNext)
{
    window.Button3Click();
    window.Button4Click();
    window.Button3Click();
    // Remembered as a pointer, because the deletion moves this object from index 2 to index 1.
    TVXObjet* third = window.Objects[2];
    window.SelectObject(window.Objects[1]);
    window.Button5Click();
    ASSERT_EQ(window.Objects.size(), 2u);
    EXPECT_EQ(window.Current, third);
    // The current object is now the last in the list. Nothing follows it, and the selection does
    // not fall back to the first label, which still exists and is the one entry left in the combo
    // box.
    window.Button5Click();
    EXPECT_EQ(window.Current, nullptr) << "deleting the last makes nothing current";
    EXPECT_EQ(window.ComboBox1->count(), 1);
}

TEST_F(DesignerWindow, DragSnapsToTheCalculatorGrid)
{
    window.Button3Click();
    TVXObjet* label = window.Current;
    label->SetBounds(10, 10, 120, 24); // off the grid
    ASSERT_EQ(label->model().Left, 10);
    QTest::mousePress(label, Qt::LeftButton, {}, QPoint(5, 5));
    // A move event has no button that changed, hence NoButton, but it must report the left button
    // as held to count as a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(12, 14), label->mapToGlobal(QPointF(12, 14)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(label, &move);
    // While the button is down the object follows the mouse by the pixel: from (5,5) to (12,14) is
    // 7 across and 9 down, so 10 becomes 17 and 19.
    EXPECT_EQ(label->model().Left, 17);
    EXPECT_EQ(label->model().Top, 19);
    QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(12, 14));
    // Only the release snaps, and it rounds down: a spin step is 4 pixels, and 19 goes to 16
    // although 20 is nearer. The spin edit then shows 16 / 4 = 4.
    EXPECT_EQ(label->model().Left, 16);
    EXPECT_EQ(label->model().Top, 16);
    EXPECT_EQ(label->geometry(), QRect(16, 16, 120, 24));
    EXPECT_EQ(window.SpinEdit2->value(), 4) << "the spin edits follow the object";
}

TEST_F(DesignerWindow, SpinEditsMoveTheObjectAndKeepTheirValue)
{
    window.Button4Click();
    TVXObjet* field = window.Current; // 160 x 32: 8 rows high
    // The area is 200 pixels high, or 50 rows of 4. A field of 8 rows placed at row 45 would end
    // at 53, so the model stops at row 42, which is 168 pixels. The spin edit still shows the 45
    // that was entered, so that typing is not disturbed by the limit.
    window.SpinEdit1->setValue(45);
    EXPECT_EQ(field->model().Top, 200 - 32) << "its bottom stays on the area";
    EXPECT_EQ(window.SpinEdit1->value(), 45);
    window.SpinEdit4->setValue(20);
    EXPECT_EQ(field->model().Width, 80);
    // Selecting the field afresh fills the spin edits from the model, and now the limited value 42
    // appears.
    window.SelectObject(nullptr);
    window.SelectObject(field);
    EXPECT_EQ(window.SpinEdit1->value(), 42);
}

TEST_F(DesignerWindow, SaveAndLoadBackIdentical)
{
    QTemporaryDir dir;
    window.Edit1->setText("Person");
    window.Button4Click(); // fields first: a reload puts them before the labels

    window.Edit2->setText("NameField");
    window.Edit6->setText("Type the name");
    window.Edit3->setPlainText("\"Bob\"");
    window.Edit4->setPlainText("\"\"");
    window.ComboBox3->setCurrentIndex(VXFChooseEdit);
    window.Button3Click();
    window.Edit5->setText("Name:");
    window.CheckBox20->setChecked(true);
    // The name is given without an extension; the save adds the .s, as the check of FileName
    // shows. The design has no file yet, so Button6 asks for one.
    prompt.fileNames.push_back(dir.filePath("person"));
    window.Button6Click();
    ASSERT_EQ(window.FileName, dir.filePath("person.s"));
    EXPECT_FALSE(window.IsModified());
    const QByteArray saved = LoadFileToString(window.FileName);
    EXPECT_TRUE(saved.startsWith("( Inform Box File )\r\n"));
    EXPECT_TRUE(saved.contains("NAMELESS  DoPersonInform\r\n"));

    TIfEdit other;
    other.LoadFromFile(window.FileName);
    EXPECT_EQ(other.Edit1->text(), "Person");
    EXPECT_TRUE(other.CheckBox20->isChecked());
    ASSERT_EQ(other.Objects.size(), 2u);
    EXPECT_EQ(other.Objects[0]->model().Name, "NameField") << "fields come before labels";
    EXPECT_EQ(other.Objects[0]->model().Fieldtype, VXFChooseEdit);
    EXPECT_EQ(other.Objects[1]->model().Caption, "Name:");
    EXPECT_FALSE(other.IsModified());
    // STEPWELL_SCREENSHOTS=<dir> keeps a picture of the window for a look by eye.
    if (const QString shots = qEnvironmentVariable("STEPWELL_SCREENSHOTS"); !shots.isEmpty()) {
        other.SelectObject(other.Objects[0]);
        other.show();
        other.grab().save(shots + "/designer.png");
    }
    // Writes the loaded design out again without touching the disk, so that the text can be
    // compared with the file it came from.
    other.Button1Click();
    const QByteArray again = other.Memo2->latin1Text();
    // Cuts off everything before the designer line, and with it the time stamp, which may differ
    // between two runs of the generator.
    const auto afterStamp = [](const QByteArray& text) { return text.mid(text.indexOf("( Inform Box designer")); };
    EXPECT_EQ(afterStamp(again).toStdString(), afterStamp(saved).toStdString())
        << "the same document, but for its time stamp";
}

// A named pipe would hold the load for ever, a link to /dev/zero would grow
// the program without end; a save onto either would replace what is there.
TEST_F(DesignerWindow, APipeOrADeviceIsNeitherLoadedNorSavedOnto)
{
    QTemporaryDir dir;
    const QString pipe = dir.filePath("pipe.s");
    const QString zeros = dir.filePath("zeros.s");
    specialfiles::makeFifo(pipe);
    specialfiles::makeLink("/dev/zero", zeros);
    for (const QString& name : {pipe, zeros}) {
        // Opening a pipe for reading blocks until somebody opens it for writing, so the load is
        // run through this helper and its error is collected instead of being called directly.
        const specialfiles::CallOutcome outcome =
            specialfiles::BoundedSpecialFileCall({pipe}, [&] { window.LoadFromFile(name); }, MessageOfFailure);
        ASSERT_TRUE(outcome.threw) << name.toStdString() << " loaded without a word";
        EXPECT_TRUE(outcome.error.contains(name)) << outcome.error.toStdString();
        EXPECT_TRUE(outcome.error.contains("not a regular file")) << outcome.error.toStdString();
        EXPECT_TRUE(window.FileName.isEmpty());
    }
    // Saves go to a link to a device node of the test's own, never to a
    // system device: a writer that replaced what the name leads to would
    // destroy this node only.
    QStringList saves{pipe};
    const QString device = dir.filePath("null.dev");
    const QString toDevice = dir.filePath("null.s");
    // Creating a device node can be refused to an ordinary user. The list then holds the pipe
    // alone, and the checks at the end look at its size before they ask about the device.
    if (specialfiles::makeOwnNullDevice(device)) {
        specialfiles::makeLink(device, toDevice);
        saves << toDevice;
    }
    for (const QString& name : saves) {
        // Button8 takes a new name for each save, so the queue is filled again in every round.
        prompt.fileNames = {name};
        try {
            window.Button8Click();
            ADD_FAILURE() << name.toStdString() << " saved onto";
        } catch (const EStepwell& e) {
            EXPECT_TRUE(e.message().contains(name)) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains("nothing was written")) << e.message().toStdString();
        }
    }
    // An error message alone would not prove that nothing was replaced: the pipe must still be a
    // pipe, the link a link, and the node behind it a character device.
    EXPECT_EQ(specialfiles::nodeKind(pipe), 'p');
    if (saves.size() > 1) {
        EXPECT_EQ(specialfiles::nodeKind(toDevice), 'l');
        EXPECT_EQ(specialfiles::nodeKind(device), 'c');
    }
}

// A document that another program rewrote since it was loaded: the save asks
// first; No keeps both the file and the design.
TEST_F(DesignerWindow, ASaveOverADocumentChangedOnDiskAsksFirst)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("form.s");
    window.Button3Click();
    prompt.fileNames = {path};
    ASSERT_TRUE(window.Button8Click());
    // The design was just saved and is unmodified, so this load replaces it without a question.
    // The label added next makes it modified, with two objects.
    window.LoadFromFile(path);
    window.Button3Click();
    const QByteArray theirs = "( Inform Box File )\r\n( theirs )\r\n";
    SaveStringToFile(theirs, path);
    prompt.shown.clear();
    prompt.answers = {PromptResult::No};
    try {
        // Answering No ends the save with an exception and not with a plain false return, so
        // reaching the next line means that the file was written.
        window.Button6Click();
        ADD_FAILURE() << "saved over the other program's document";
    } catch (const EStepwell& e) {
        EXPECT_TRUE(e.message().startsWith("Not saved: " + path)) << e.message().toStdString();
    }
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].caption, "File changed on disk");
    EXPECT_EQ(LoadFileToString(path), theirs);
    EXPECT_TRUE(window.IsModified());
    EXPECT_EQ(window.Objects.size(), 2u);

    // The same save is tried again with the other answer. The refused one must have left the
    // window able to notice the change a second time.
    prompt.answers = {PromptResult::Yes};
    EXPECT_TRUE(window.Button6Click());
    EXPECT_NE(LoadFileToString(path), theirs);
    EXPECT_FALSE(window.IsModified());
    prompt.shown.clear();
    window.Button3Click();
    EXPECT_TRUE(window.Button6Click());  // written here last: no question
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(DesignerWindow, DamagedDocumentsReplaceNothingUntilTheUserAgrees)
{
    QTemporaryDir dir;
    window.Button3Click();
    const QString path = dir.filePath("bad.s");
    SaveStringToFile("( Inform Box File )\r\n( Internal Datas: Do not touch! \r\nl00ZZ\r\n)\r\n", path);
    prompt.answers = {PromptResult::No, PromptResult::No}; // do not save first; do not load the damage
    window.LoadFromFile(path);
    EXPECT_EQ(window.Objects.size(), 1u);
    EXPECT_TRUE(window.FileName.isEmpty());
    // The questions come in a fixed order: first the one about the unsaved design, then the one
    // about the damage. That is why front and back of the list are examined.
    ASSERT_FALSE(prompt.shown.empty());
    EXPECT_EQ(prompt.shown.front().caption, "coucou") << "a modified, never-saved design is not dropped unasked";
    EXPECT_TRUE(prompt.shown.back().text.contains("could not be read"));

    SaveStringToFile("no designer data\r\n", path);
    // Button2 reads Memo2, not a file. Text with no designer data at all is not offered for a
    // partial load; it throws, and the one label stays.
    window.Memo2->setLatin1Text("no designer data\r\n");
    EXPECT_THROW(window.Button2Click(), std::exception);
    EXPECT_EQ(window.Objects.size(), 1u);
}

// Every path that replaces the design asks first; Yes followed by a cancelled
// or failed save cancels the whole operation.
TEST_F(DesignerWindow, AYesWhoseSaveDoesNotHappenKeepsTheDesign)
{
    QTemporaryDir dir;
    const QString other = dir.filePath("other.s");
    SaveStringToFile("( Inform Box File )\r\n( Internal Datas: Do not touch! \r\n"
                     "l00000000020C001C000100000005005400690074006C0065\r\n0002000D000A\r\n0002000D000A\r\n"
                     "0002000D000A\r\n0002000D000A\r\n0002000D000A\r\n00090059006F007500720020004E0061006D0065\r\n)",
                     other);
    // The directory is removed again at once, so a file name inside it is well formed but cannot
    // be written to.
    QTemporaryDir gone;
    const QString unwritable = gone.filePath("mine.s");
    gone.remove();
    const struct {
        const char* how;
        QString savedAs; // the design's file; empty for a design never saved
        // The names the file dialogs hand out, in order; a null QString stands for a cancelled
        // dialog. For Open, the first name picks the document and the second cancels the save that
        // Yes asked for.
        std::deque<QString> fileNames;
        std::function<void(TIfEdit&)> act;
    } cases[] = {
        {"loading a project's form", {}, {QString()}, [&](TIfEdit& w) { w.LoadFromFile(other); }},
        {"Open", {}, {other, QString()}, [](TIfEdit& w) { w.Button7Click(); }},
        {"the exit", {}, {QString()}, [](TIfEdit& w) { EXPECT_FALSE(w.AskSaveOnExit()); }},
        {"closing the window", {}, {QString()}, [](TIfEdit& w) { EXPECT_FALSE(w.close()); }},
        {"a save that fails", unwritable, {}, [&](TIfEdit& w) { w.LoadFromFile(other); }},
    };
    for (const auto& c : cases) {
        TIfEdit design;
        // Set directly, without a save. An empty name makes the save ask for one, while the
        // unwritable name lets it go straight to writing and fail there.
        design.FileName = c.savedAs;
        design.Button3Click();
        design.Edit5->setText("Keep me");
        prompt.shown.clear();
        prompt.answers = {PromptResult::Yes};
        prompt.fileNames = c.fileNames;
        c.act(design);
        ASSERT_EQ(design.Objects.size(), 1u) << c.how;
        EXPECT_EQ(design.Objects[0]->model().Caption, "Keep me") << c.how;
        EXPECT_EQ(design.FileName, c.savedAs) << c.how;
        EXPECT_TRUE(design.IsModified()) << c.how;
        ASSERT_FALSE(prompt.shown.empty()) << c.how;
        EXPECT_EQ(prompt.shown.front().caption, "coucou") << c.how;
    }
    // Depends on the failing save being the last row of the table: shown is cleared at the start
    // of each case, so only that case's messages are left here.
    EXPECT_TRUE(prompt.shown.back().text.contains("mine.s")) << "the failed save says why";
}

TEST_F(DesignerWindow, CodeTooLongForTheDesignerDataIsRefusedNamingTheEditor)
{
    QTemporaryDir dir;
    const struct {
        const char* what;
        // Text goes in through the editor. It is read back by stored from where it is kept: the
        // editor itself for code of the form, the object's model for code of a field.
        std::function<void(TIfEdit&, const QByteArray&)> fill;
        std::function<QByteArray(const TIfEdit&)> stored;
        const char* named;
    } cases[] = {
        {"Init code", [](TIfEdit& w, const QByteArray& t) { w.memo7->setLatin1Text(t); },
         [](const TIfEdit& w) { return w.memo7->latin1Text(); }, "Init code"},
        {"a field's handler",
         [](TIfEdit& w, const QByteArray& t) {
             w.Button4Click();
             w.Memo3->setLatin1Text(t);
         },
         [](const TIfEdit& w) { return w.Objects.at(0)->model().MessageHandler; }, "Message Handler of TitleField0"},
    };
    for (const auto& c : cases) {
        // The limit itself must still be saved and read back; one byte more, and a size far beyond
        // it, must be refused.
        for (const qsizetype size : {kMaxDesignerText, kMaxDesignerText + 1, qsizetype(70000)}) {
            TIfEdit design;
            // The line end counts towards the limit. With size equal to kMaxDesignerText, the
            // editor gets two characters fewer and CR LF makes up the rest.
            c.fill(design, QByteArray(size - 2, 'x')); // the stored text ends with the line's CR LF
            const QString path = dir.filePath(QStringLiteral("code%1.s").arg(size));
            design.FileName = path;
            if (size > kMaxDesignerText) {
                try {
                    design.Button6Click();
                    ADD_FAILURE() << c.what << " " << size;
                } catch (const EStepwell& e) {
                    EXPECT_TRUE(e.message().contains(QLatin1String(c.named))) << e.message().toStdString();
                    EXPECT_TRUE(e.message().contains(QString::number(kMaxDesignerText)));
                }
                // The length has to be checked before the file is opened for writing; otherwise a
                // refused save would leave an empty or partial document behind.
                EXPECT_FALSE(QFile::exists(path)) << c.what << " " << size;
                continue;
            }
            design.Button6Click();
            TIfEdit back;
            back.LoadFromFile(path);
            // (An editor shows the stored line end; the field keeps it.)
            EXPECT_EQ(c.stored(back).trimmed(), c.stored(design).trimmed()) << c.what << ": read back whole";
            EXPECT_TRUE(prompt.shownTexts().filter("could not be read").isEmpty()) << c.what << ": read without damage";
        }
    }
}

TEST_F(DesignerWindow, ADocumentWithManyBadRecordsShowsTheFirstAndTheirCount)
{
    QTemporaryDir dir;
    QByteArray text = "( Inform Box File )\r\n( Internal Datas: Do not touch! \r\n"
                      "l00000000020C001C000100000005005400690074006C0065\r\n0002000D000A\r\n0002000D000A\r\n"
                      "0002000D000A\r\n";
    for (int i = 0; i < 500; ++i)
        text += "fZZ\r\n";
    text += ")\r\n";
    const QString path = dir.filePath("bad.s");
    SaveStringToFile(text, path);
    prompt.answers = {PromptResult::No};
    window.LoadFromFile(path);
    // The window is still unmodified, so the question about saving does not come up, and the only
    // prompt is the one about the damage.
    ASSERT_EQ(prompt.shown.size(), 1u);
    const QString shown = prompt.shown.back().text;
    EXPECT_LT(shown.count(QLatin1Char('\n')), 20) << shown.toStdString();
    EXPECT_TRUE(shown.contains("a field")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("more")) << shown.toStdString();
    // The 500 bad f records and three more problems. The document also has just three lines
    // between its l record and the first f record, where the sound document of an earlier test has
    // six after its own.
    EXPECT_TRUE(shown.contains(QString::number(503))) << "the count of every problem: " << shown.toStdString();
}

// Every field whose text goes into the generated source or the designer data
// takes no character outside Latin-1, however it comes: the field keeps its
// text, the status bar names the characters, and a save writes no "?".
TEST_F(DesignerWindow, FieldsRefuseCharactersOutsideLatin1AndSayWhich)
{
    QTemporaryDir dir;
    window.Button4Click();
    TVXObjet* field = window.Current;
    window.Button3Click();
    TVXObjet* label = window.Current;
    const struct {
        const char* name;
        QWidget* widget;
        // Null for the fields that belong to the form as a whole, which can be filled in whatever
        // object is selected.
        TVXObjet* current; // the object whose inspector holds the field
    } fields[] = {
        {"Title String", window.Edit1, nullptr},
        {"Designer", window.Edit8, nullptr},
        {"form Message Handler", window.Memo4, nullptr},
        {"Definitions", window.memo8, nullptr},
        {"Init code", window.memo7, nullptr},
        {"Ending Code", window.Memo6, nullptr},
        {"Additional Code", window.Memo5, nullptr},
        {"Source", window.Memo2, nullptr},
        {"field Name", window.Edit2, field},
        {"Help String", window.Edit6, field},
        {"Chose Dec.", window.ComboBox4, field},
        {"InitValue", window.Edit3, field},
        {"ResetValue", window.Edit4, field},
        {"field Message Handler", window.Memo3, field},
        {"ChooseList", window.Memo1, field},
        {"Label Name", window.Edit7, label},
        {"Message", window.Edit5, label},
    };
    for (const auto& f : fields) {
        if (f.current)
            window.SelectObject(f.current);
        for (const latin1entries::Way& way : latin1entries::ways()) {
            SCOPED_TRACE(std::string(f.name) + ", " + way.how);
            // Without this, a message left by the previous way of entering text could pass for the
            // answer to this one.
            window.StatusBar1->clearMessage();
            const QString before = latin1entries::fieldText(f.widget);
            way.enter(f.widget);
            EXPECT_EQ(latin1entries::fieldText(f.widget), before);
            EXPECT_EQ(window.StatusBar1->currentMessage(), way.says);
        }
    }
    // Latin-1 text still goes in as it comes.
    window.SelectObject(label);
    window.Edit5->clear();
    QApplication::clipboard()->setText(QString::fromLatin1("caf\xE9"));
    window.Edit5->paste();
    // One byte for the accented letter, as in Latin-1; in UTF-8 it would take two.
    EXPECT_EQ(label->model().Caption, QByteArray("caf\xE9"));

    window.FileName = dir.filePath("form.s");
    window.Button6Click();
    const QByteArray saved = LoadFileToString(window.FileName);
    EXPECT_FALSE(saved.contains('?')) << saved.toStdString();
    // The designer data holds texts in encoded form, so the caption is looked for as EncodeString
    // writes it.
    EXPECT_TRUE(saved.contains(EncodeString("caf\xE9")));
}

// A document saved without a change reads back the same and, but for its time
// stamp, is written the same: the form sample, and a design whose labels and
// fields were made in a mixed order (the designer data keeps each kind's order).
TEST_F(DesignerWindow, ADocumentSavedUnchangedIsWrittenTheSame)
{
    QTemporaryDir dir;
    // Drops only the stamp lines. Splitting at the line feed leaves each CR in place, so a change
    // of line ends would still show up as a difference.
    const auto withoutStamp = [](const QByteArray& text) {
        QByteArrayList lines = text.split('\n');
        lines.removeIf([](const QByteArray& line) { return line.startsWith("( Generated on "); });
        return lines.join('\n').toStdString();
    };
    const auto projectFile = [&] { return dir.filePath("form.vxp"); };
    // The sample is copied into the temporary directory because the loop below saves over the file
    // it loads.
    SaveStringToFile(LoadFileToString(QStringLiteral(STEPWELL_SOURCE_DIR "/samples/form/rectangle.s")),
                     dir.filePath("rectangle.s"));
    {
        // Label, field, label, field: the mixed order. The block ends this design's life before
        // the file is loaded into new windows.
        TIfEdit design;
        design.projectFileName = projectFile;
        design.Edit1->setText("Mixed");
        design.Button3Click();
        design.Button4Click();
        design.Edit6->setText("First field");
        design.Button3Click();
        design.Edit5->setText("Last label");
        design.Button4Click();
        design.FileName = dir.filePath("mixed.s");
        design.Button6Click();
    }
    for (const char* name : {"rectangle.s", "mixed.s"}) {
        const QString path = dir.filePath(QLatin1String(name));
        const QByteArray original = LoadFileToString(path);
        // The second round loads what the first one wrote, and both are compared with the text
        // read before any save, so small changes cannot add up unnoticed.
        for (int save = 1; save <= 2; ++save) {
            SCOPED_TRACE(std::string(name) + ", save " + std::to_string(save));
            TIfEdit design;
            design.projectFileName = projectFile;
            design.LoadFromFile(path);
            ASSERT_EQ(design.FileName, path);
            EXPECT_FALSE(design.IsModified());
            design.Button6Click();
            EXPECT_EQ(withoutStamp(LoadFileToString(path)), withoutStamp(original));
        }
    }
}

} // namespace
