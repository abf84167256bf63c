/*
 * Checks the full-page text editor and the loading window through what their callers see. EditText
 * holds its caller until the window is closed, so editWith queues the user's actions first and
 * they run while the window is open. Accepting gives the text with CR LF line ends, cancelling
 * gives the caller's text back untouched. The loading window is tested with a pause function that
 * only counts, so nothing really waits.
 */
#include "EditorControl.h"
#include "InformEditFullPageEdit.h"
#include "Progress.h"
#include "QtTestApp.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

STEPWELL_QT_TEST_APP;

namespace {

// Runs EditText while user acts on the open window.
QString editWith(TFIFullPageEdit& editor, const QString& text, std::function<void()> user)
{
    // Each action passed in has to end by closing the window, or EditText never returns.
    QTimer::singleShot(0, &editor, [user] { user(); });
    return editor.EditText(text);
}

} // namespace

TEST(FullPageEdit, OkReturnsTheTextWithCrLfAfterEveryLineEachTime)
{
    TFIFullPageEdit editor;
    // The second round reuses the same editor, so a state left by the first call would show.
    for (int call = 0; call < 2; ++call)
        EXPECT_EQ(editWith(editor, "a\r\nb", [&] { editor.BitBtn1->click(); }), "a\r\nb\r\n")
            << "call " << call;
}

TEST(FullPageEdit, AnyLineBreakComesBackAsCrLf)
{
    TFIFullPageEdit editor;
    // A lone CR, a lone LF and a CR LF each count as one break, so the two LFs in a row keep their
    // empty line.
    EXPECT_EQ(editWith(editor, "a\rb\n\nc\r\n", [&] { editor.BitBtn1->click(); }), "a\r\nb\r\n\r\nc\r\n");
    EXPECT_EQ(editWith(editor, "", [&] { editor.BitBtn1->click(); }), "");
}

TEST(FullPageEdit, EscReturnsTheGivenTextEvenAfterEdits)
{
    TFIFullPageEdit editor;
    const QString result = editWith(editor, "keep\r\nme", [&] {
        QTest::keyClicks(editor.znCustomEdit1, "xyz");
        QTest::keyClick(editor.znCustomEdit1, Qt::Key_Escape);
    });
    // The given text has no final line break and gets none, unlike text that is accepted.
    EXPECT_EQ(result, "keep\r\nme");
    EXPECT_EQ(editWith(editor, "t", [&] { editor.BitBtn2->click(); }), "t");
}

TEST(FullPageEdit, CtrlEnterIsOkAndEnterIsALineBreak)
{
    TFIFullPageEdit editor;
    const QString result = editWith(editor, "", [&] {
        QTest::keyClicks(editor.znCustomEdit1, "one");
        QTest::keyClick(editor.znCustomEdit1, Qt::Key_Return);
        QTest::keyClicks(editor.znCustomEdit1, "two");
        QTest::keyClick(editor.znCustomEdit1, Qt::Key_Return, Qt::ControlModifier);
    });
    EXPECT_EQ(result, "one\r\ntwo\r\n");
}

TEST(FullPageEdit, EachCallStartsFromTheGivenText)
{
    TFIFullPageEdit editor;
    editWith(editor, "first", [&] {
        QTest::keyClicks(editor.znCustomEdit1, "typed ");
        editor.BitBtn1->click();
    });
    EXPECT_EQ(editWith(editor, "second", [&] { editor.BitBtn1->click(); }), "second\r\n");
}

TEST(LoadForm, SetStatusShowsTheWindowOnceAndPausesOnlyThen)
{
    int pauses = 0;
    {
        TLoadForm status(nullptr, [&](int ms) {
            EXPECT_EQ(ms, 100);
            ++pauses;
        });
        EXPECT_FALSE(status.isVisible());
        status.SetStatus("Loading symbols");
        EXPECT_TRUE(status.isVisible());
        EXPECT_EQ(status.Label1->text(), "Loading symbols");
        status.SetStatus("Loading sources");
        EXPECT_EQ(status.Label1->text(), "Loading sources");
        EXPECT_EQ(status.windowTitle(), "Loading");
    }
    // Counted after the window is gone, so a pause during its destruction would be noticed too.
    EXPECT_EQ(pauses, 1);
}
