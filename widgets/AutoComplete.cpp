/*
 * Expands a short name before the caret into a stored block of text. The templates live in one
 * string, which is parsed anew at each lookup: a name line, then lines that start with "=", up to
 * an empty line. Execute takes the word from the editor, looks it up and has the editor put the
 * expansion in.
 */
#include "AutoComplete.h"

#include "EditorControl.h"

#include <QRegularExpression>

namespace {

// Each template's lines as stored, a name line followed by its "=" lines.
const char* const kDefaultTemplates[] = {
    "::",
    "=::",
    "=  |",
    "=;",
    "=",
    "",
    "NN",
    "=(  )",
    "=NULLNAME |",
    "=::",
    "=",
    "=;",
    "=",
    "",
    "xN",
    "=(  )",
    "=ASSEMBLE",
    "=        CON(1)        8                * Tell parser 'Non algebraic'",
    "=KAL",
    "=xNAME |",
    "=::",
    "=",
    "=;",
    "",
    "POL",
    "=' Display_Code| ( POL: display object )",
    "=' Key_Handler  ( POL: Keyboard handler )",
    "=FALSE          ( POL: No standard Key )",
    "=TRUE           ( POL: No user key )",
    "={ }            ( POL: menu )",
    "=ONE            ( POL: starting menu row )",
    "=FALSE          ( POL: Halt not allowed )",
    "=' LAM Quit     ( POL: exit object )",
    "=' SysErrorTrap ( POL: Error object )",
    "=ParOuterLoop   ( POL: start the POL )",
    "=ClrDAsOK       ( redisplay all after exiting )",
    "= ",
    "",
    "CODEM",
    "=CODEM",
    "=  SAVE",
    "=  |",
    "=  LOADKAL",
    "=ENDCODE",
    "=",
    "",
    "CODE",
    "=CODE",
    "=  GOSBVL =SAVPTR",
    "=  |",
    "=  GOSBVL =GETPTRLOOP",
    "=ENDCODE",
    "=",
    "",
    "IFERR",
    "=ERRSET",
    "=  |",
    "=ERRTRAP",
    "=",
    "=",
    "",
    "CSL5",
    "=CSL.W CSL.W CSL.W CSL.W CSL.W",
    "",
    "CSR5",
    "=CSR.W CSR.W CSR.W CSR.W CSR.W",
    "",
    "CONF",
    "=NULLNAME CONFIG",
    "=:: # RomId TOSRRP ;",
    "=",
    "",
};

struct Template {
    QString name;
    QStringList lines;
};

// Lines starting with "=" belong to the name above them and lose that sign, so a bare "=" is an
// empty line of text. After an empty line they are skipped until the next name.
QList<Template> parseTemplates(const QString& list)
{
    QList<Template> templates;
    bool inTemplate = false;
    // CR LF must come first in the pattern; otherwise it would split twice, and the empty line
    // between would end the template.
    for (const QString& line : list.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")))) {
        if (line.isEmpty()) {
            inTemplate = false;
        } else if (line.startsWith(QLatin1Char('='))) {
            if (inTemplate)
                templates.last().lines.append(line.mid(1));
        } else {
            templates.append(Template{line, {}});
            inTemplate = true;
        }
    }
    return templates;
}

} // namespace

QString DefaultTemplateList()
{
    // The empty entries of the table become the blank lines that separate the templates.
    QStringList lines;
    for (const char* line : kDefaultTemplates)
        lines.append(QString::fromLatin1(line));
    return lines.join(QStringLiteral("\r\n"));
}

TAutoComplete::TAutoComplete() : list_(DefaultTemplateList()) {}

std::optional<QString> TAutoComplete::TemplateText(const QString& name) const
{
    if (name.isEmpty())
        return std::nullopt;
    const QList<Template> templates = parseTemplates(list_);
    // The whole list is searched for the exact case first, so names that differ only in case stay
    // reachable; "pol" finds POL in the second pass.
    for (Qt::CaseSensitivity sensitivity : {Qt::CaseSensitive, Qt::CaseInsensitive})
        for (const Template& t : templates)
            if (t.name.compare(name, sensitivity) == 0)
                return t.lines.join(QLatin1Char('\n'));
    return std::nullopt;
}

bool TAutoComplete::Execute(TEditorControl& editor) const
{
    const QString savedChars = editor.endOfTokenChars();
    // These characters decide where the word before the caret begins, so they are set before it is
    // read. The editor's own are put back below, whether or not a template was found.
    editor.setEndOfTokenChars(EndOfTokenChr);
    const std::optional<QString> text = TemplateText(editor.wordBeforeCaret());
    if (text)
        editor.expandAtCaret(*text);
    editor.setEndOfTokenChars(savedChars);
    return text.has_value();
}
