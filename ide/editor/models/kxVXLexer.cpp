/*
 * Styles an editor's text on demand and rescans as little as it can after an edit. styleText
 * widens the requested stretch to whole lines, starts a scanner in the range stored for the line
 * before, and writes back styles and line states. textModified shifts scannedEnd_ and dirtyEnd_
 * with each insertion or deletion, and styleText reads them to decide where it may stop early.
 * Both first call followDocument, which drops the two positions when the editor shows another
 * document. refreshStyles and rescan pass on changes of the attributes and of the word lists.
 */
#include "kxVXLexer.h"

#include "EditorOptions.h"
#include "kxVXSyn.h"

#include <Qsci/qsciscintilla.h>

#include <algorithm>
#include <cstring>

TkxVXLexer::TkxVXLexer(TkxVXSyn& syn, QObject* parent) : QsciLexerCustom(parent), syn_(syn) {}

QString TkxVXLexer::description(int style) const
{
    const TkxVXSynAttribute* attribute = syn_.GetAttribute(style);
    return attribute ? QString::fromLatin1(attribute->Name.data(), static_cast<qsizetype>(attribute->Name.size()))
                     : QString();
}

QColor TkxVXLexer::color(int style) const
{
    // No colour of its own: the text colour.
    const TkxVXSynAttribute* attribute = syn_.GetAttribute(style);
    return ColorTable::ToQColor(attribute && attribute->Foreground != clNone ? attribute->Foreground : clWindowText);
}

QColor TkxVXLexer::paper(int style) const
{
    // An attribute's default background is the window's colour (clWindow), and
    // the editor's window colour is the chosen background: only another
    // colour is a background of the attribute's own.
    const TkxVXSynAttribute* attribute = syn_.GetAttribute(style);
    if (!attribute || attribute->Background == clNone || attribute->Background == clWindow)
        return ColorTable::ToQColor(TEditorOptions::instance().settings().color1);
    return ColorTable::ToQColor(attribute->Background);
}

QFont TkxVXLexer::font(int style) const
{
    // Styles differ in these four flags only; family and size come from the one default font.
    QFont font = defaultFont();
    if (const TkxVXSynAttribute* attribute = syn_.GetAttribute(style)) {
        font.setBold(attribute->Style & fsBold);
        font.setItalic(attribute->Style & fsItalic);
        font.setUnderline(attribute->Style & fsUnderline);
        font.setStrikeOut(attribute->Style & fsStrikeOut);
    }
    return font;
}

bool TkxVXLexer::eolFill(int) const
{
    return false;
}

void TkxVXLexer::setEditor(QsciScintilla* editor)
{
    // This must come before the base call, which replaces editor(): an edit in the old editor
    // would otherwise shift positions that now describe the new one's document.
    if (QsciScintilla* old = this->editor())
        disconnect(old, &QsciScintillaBase::SCN_MODIFIED, this, nullptr);
    QsciLexerCustom::setEditor(editor);
    scannedEnd_ = 0;
    dirtyEnd_ = -1;
    document_ = 0;
    if (editor) {
        document_ = editor->SendScintilla(QsciScintillaBase::SCI_GETDOCPOINTER);
        connect(editor, &QsciScintillaBase::SCN_MODIFIED, this, &TkxVXLexer::textModified);
    }
}

void TkxVXLexer::followDocument()
{
    // What is known of one document says nothing of another: the window swaps
    // the documents of its files in and out of one editor.
    const long document = this->editor()->SendScintilla(QsciScintillaBase::SCI_GETDOCPOINTER);
    if (document != document_) {
        document_ = document;
        scannedEnd_ = 0;
        dirtyEnd_ = -1;
    }
}

void TkxVXLexer::textModified(int position, int modificationType, const char*, int length, int, int, int, int,
                              int, int)
{
    // Scintilla reports style and line state changes here too, among them styleText's own; they
    // move no text.
    if (!(modificationType & (QsciScintillaBase::SC_MOD_INSERTTEXT | QsciScintillaBase::SC_MOD_DELETETEXT)))
        return;
    followDocument();
    const long p = position;
    const long n = length;
    if (modificationType & QsciScintillaBase::SC_MOD_INSERTTEXT) {
        // With 100 bytes scanned, inserting 5 at 40 moves scannedEnd_ to 105 and dirtyEnd_ to at
        // least 45. An insertion exactly at scannedEnd_ does not extend it, as the new text is
        // unscanned.
        if (scannedEnd_ > p)
            scannedEnd_ += n;
        if (dirtyEnd_ >= p)
            dirtyEnd_ += n;
        dirtyEnd_ = std::max(dirtyEnd_, p + n);
    } else if (modificationType & QsciScintillaBase::SC_MOD_DELETETEXT) {
        // The maximum covers a deletion that reaches past scannedEnd_: with 40 scanned, deleting
        // 20 bytes at 30 leaves 30, not 20.
        if (scannedEnd_ > p)
            scannedEnd_ = std::max(p, scannedEnd_ - n);
        if (dirtyEnd_ > p)
            dirtyEnd_ = std::max(p, dirtyEnd_ - n);
        // Nothing is left of the deleted text, but the line at p has changed and may have been
        // joined with the next, so p itself counts as edited.
        dirtyEnd_ = std::max(dirtyEnd_, p);
    }
}

void TkxVXLexer::styleText(int start, int end)
{
    QsciScintilla* editor = this->editor();
    if (!editor)
        return;
    followDocument();
    const long length = editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    // The scanner can only start at a line start, since a range is stored per line and not per
    // position.
    long line = editor->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, static_cast<unsigned long>(start));
    long position = editor->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
    // Whole lines, the one that holds end included.
    const long endLine = editor->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, static_cast<unsigned long>(end));
    long requestedEnd = editor->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, static_cast<unsigned long>(endLine));
    // Stepping over the line end gets its bytes styled with the line; the minimum below stops at
    // the end of the document.
    requestedEnd = editor->SendScintilla(QsciScintillaBase::SCI_POSITIONAFTER, static_cast<unsigned long>(requestedEnd));
    requestedEnd = std::min(length, std::max(requestedEnd, position));
    if (requestedEnd <= position)
        return;

    TkxVXScanner scanner(syn_);
    scanner.SetRange(line > 0 ? static_cast<int>(editor->SendScintilla(QsciScintillaBase::SCI_GETLINESTATE,
                                                                       static_cast<unsigned long>(line - 1)))
                              : syn_.BaseRange);
    // Sets where the SCI_SETSTYLINGEX call after the loop begins to write.
    editor->SendScintilla(QsciScintillaBase::SCI_STARTSTYLING, static_cast<unsigned long>(position), 0L);

    // The text is read in place; every line is one run of styles.
    const long size = requestedEnd - position;
    // Scintilla may move its buffer once the text changes, so the pointer serves this call only.
    // The loop collects the styles in styles_ and hands them over in one go.
    const auto* text = reinterpret_cast<const char*>(editor->SendScintilla(
        QsciScintillaBase::SCI_GETRANGEPOINTER, static_cast<unsigned long>(position), size));
    styles_.resize(size);
    char* style = styles_.data();
    long offset = 0;
    bool knownAfter = false;
    while (offset < size) {
        // A line ends as Scintilla ends it: CR LF, LF or a lone CR.
        const char* lineStart = text + offset;
        long textEnd = offset;
        while (textEnd < size && text[textEnd] != '\n' && text[textEnd] != '\r')
            ++textEnd;
        // For "ab", CR LF, "cd" the first line has textEnd 2 and next 4; the last line of the
        // document may have no line end, and then next equals textEnd.
        long next = textEnd;
        if (next < size)
            next += text[next] == '\r' && next + 1 < size && text[next + 1] == '\n' ? 2 : 1;
        // SetLine already produces the first token, so the end test comes before any use of a
        // token and Next only after it.
        for (scanner.SetLine(std::string_view(lineStart, static_cast<size_t>(textEnd - offset)));; scanner.Next()) {
            if (scanner.GetEol()) {
                // At the end of the line the token kind is that of the range the line leaves open,
                // so the line end bytes of an unclosed comment look like the comment.
                std::memset(style + textEnd, scanner.GetTokenKind(), static_cast<size_t>(next - textEnd));
                break;
            }
            // The scanner may return an empty token when it only changes its range; this then
            // writes nothing.
            std::memset(style + offset + scanner.GetTokenPos(), scanner.GetTokenKind(),
                        static_cast<size_t>(scanner.GetTokenLength()));
        }
        ++linesScanned_;
        const int range = scanner.GetRange();
        const long old = editor->SendScintilla(QsciScintillaBase::SCI_GETLINESTATE, static_cast<unsigned long>(line));
        if (old != range)
            editor->SendScintilla(QsciScintillaBase::SCI_SETLINESTATE, static_cast<unsigned long>(line), range);
        ++line;
        // A line that lies wholly after every edit and ends in the range it ended
        // in before leaves the scanned text after it as it was.
        const long lineAbsolute = position + offset;
        offset = next;
        // All four tests are needed: the next line starts in the same range as before, no edit
        // lies at or after this line's start, the old line state came from a real scan, and the
        // rest of the request was scanned too. With dirtyEnd_ at 45, a line starting at 40 cannot
        // stop the loop, but one starting at 60 can.
        if (old == range && lineAbsolute > dirtyEnd_ && position + offset <= scannedEnd_ &&
            scannedEnd_ >= requestedEnd) {
            knownAfter = true;
            break;
        }
    }
    // After an early stop only the first offset bytes of styles_ are filled.
    editor->SendScintilla(QsciScintillaBase::SCI_SETSTYLINGEX, static_cast<unsigned long>(offset), styles_.constData());
    position += offset;
    // An edit beyond the styled text stays noted for a later call.
    if (dirtyEnd_ >= 0 && dirtyEnd_ <= position)
        dirtyEnd_ = -1;
    // Moves Scintilla's own mark of styled text forward over what is still valid, so that it does
    // not ask for that again.
    if (knownAfter)
        editor->SendScintilla(QsciScintillaBase::SCI_STARTSTYLING, static_cast<unsigned long>(scannedEnd_), 0L);
    else
        scannedEnd_ = std::max(scannedEnd_, position);
}

void TkxVXLexer::refreshStyles()
{
    // The editor listens to these signals of its lexer and copies the values into its own style
    // table; the text needs no new scan.
    for (int style = 0; style < syn_.GetAttribCount(); ++style) {
        emit colorChanged(color(style), style);
        emit paperChanged(paper(style), style);
        emit fontChanged(font(style), style);
    }
}

void TkxVXLexer::rescan()
{
    // With scannedEnd_ at 0 the early stop in styleText cannot happen, so old line states that
    // still match do not keep outdated styles alive.
    scannedEnd_ = 0;
    dirtyEnd_ = -1;
    if (QsciScintilla* editor = this->editor()) {
        // Marks the text as unstyled from the start; the repaint then requests styles for what is
        // visible.
        editor->SendScintilla(QsciScintillaBase::SCI_STARTSTYLING, 0UL, 0L);
        editor->viewport()->update();
    }
}
