// The Latin-1 rule of calculator text fields: each kind of field refuses text
// with a character outside Latin-1 whole, however it is entered, says which
// characters, and takes Latin-1 text as it comes.

#include "../common/Latin1Entries.h"

#include "EditorControl.h"
#include "InformEditFullPageEdit.h"
#include "Latin1Entry.h"

#include <QPushButton>
#include <QTimer>
#include <QToolTip>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using namespace latin1entries;

// One kind of field under test. make returns a new field that already holds text and is guarded,
// and hands every refusal message to the given note.
struct FieldKind {
    const char* kind;
    std::function<std::unique_ptr<QWidget>(Latin1Note)> make;
};

const FieldKind kFieldKinds[] = {
    {"line edit", [](Latin1Note say) {
         auto field = std::make_unique<QLineEdit>(QStringLiteral("kept"));
         GuardLatin1(field.get(), std::move(say));
         // The move also converts the pointer to one for the base class, so all the lambdas in the
         // table fit one signature and the caller owns the field.
         return std::unique_ptr<QWidget>(std::move(field));
     }},
    {"editable combo box", [](Latin1Note say) {
         auto field = std::make_unique<QComboBox>();
         // A combo box has a line edit to type into only once it is editable, so this comes before
         // the guard.
         field->setEditable(true);
         field->addItems({QStringLiteral("kept"), QStringLiteral("other")});
         GuardLatin1(field.get(), std::move(say));
         return std::unique_ptr<QWidget>(std::move(field));
     }},
    {"multi-line field", [](Latin1Note say) {
         auto field = std::make_unique<TLatin1TextEdit>();
         field->setPlainText(QStringLiteral("kept\nlines"));
         GuardLatin1(field.get(), std::move(say));
         return std::unique_ptr<QWidget>(std::move(field));
     }},
    {"editor control", [](Latin1Note say) {
         auto field = std::make_unique<TEditorControl>();
         field->setLatin1Text("kept\nlines");
         GuardLatin1(field.get(), std::move(say));
         return std::unique_ptr<QWidget>(std::move(field));
     }},
};

TEST(Latin1Entry, EveryKindOfFieldRefusesTheTextWholeAndSaysWhich)
{
    for (const FieldKind& kind : kFieldKinds) {
        for (const Way& way : ways()) {
            SCOPED_TRACE(std::string(kind.kind) + ", " + way.how);
            // The note writes into this list by reference; declared before the field, it is
            // destroyed after it.
            QStringList said;
            const std::unique_ptr<QWidget> field = kind.make([&](const QString& message) { said << message; });
            // Read back from the field instead of written out here, since the kinds start with
            // different texts.
            const QString before = fieldText(field.get());
            way.enter(field.get());
            EXPECT_EQ(fieldText(field.get()), before);
            // last() must not be called on an empty list, so a silent refusal ends the test here.
            ASSERT_FALSE(said.isEmpty());
            // Only the last message is compared, so a way of entering text may raise several.
            EXPECT_EQ(said.last(), way.says);
        }
    }
}

TEST(Latin1Entry, LatinOneTextGoesInAsItComes)
{
    // 0xFF is the highest code of Latin-1, so the edge of the allowed range is covered too.
    const QString latin1 = QString::fromLatin1("caf\xE9 \xB5\xFF");
    for (const FieldKind& kind : kFieldKinds) {
        SCOPED_TRACE(kind.kind);
        QStringList said;
        const std::unique_ptr<QWidget> field = kind.make([&](const QString& message) { said << message; });
        QApplication::clipboard()->setText(latin1);
        paste(field.get());
        // The paste may leave the field's earlier text around it, so the check looks for the
        // pasted part only.
        EXPECT_TRUE(fieldText(field.get()).contains(latin1)) << fieldText(field.get()).toStdString();
        EXPECT_TRUE(said.isEmpty());
    }
}

// A field whose window has no status bar names the refused characters in a tip at itself.
TEST(Latin1Entry, WithoutAWindowToTellTheFieldShowsATip)
{
    QLineEdit field;
    // Without a note of its own the guard has to find a place for the message itself.
    GuardLatin1(&field);
    field.show();
    ways().at(1).enter(&field);
    EXPECT_TRUE(field.text().isEmpty());
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), refusalMessage());
    // Tooltips belong to the whole application, so one left open could be taken for the result of
    // a later test.
    QToolTip::hideText();
}

// The full-page editor edits texts that go back into sources and forms.
TEST(Latin1Entry, TheFullPageEditorRefusesAndSaysWhich)
{
    TFIFullPageEdit editor;
    QString tip;
    // EditText returns only after the window is closed, so the actions are queued first and run
    // while it is open.
    QTimer::singleShot(0, &editor, [&] {
        ways().at(1).enter(editor.znCustomEdit1);
        tip = QToolTip::text();
        QToolTip::hideText();
        // The tip is read before this click, because the click ends EditText.
        editor.BitBtn1->click();
    });
    EXPECT_EQ(editor.EditText(QStringLiteral("kept\r\n")), QStringLiteral("kept\r\n"));
    EXPECT_EQ(tip, refusalMessage());
}

} // namespace
