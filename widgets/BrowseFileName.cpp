/*
 * Both overloads fill their field from the same prompt, whose pattern is built from the default
 * name; an empty answer leaves the field as it was.
 */
#include "BrowseFileName.h"

#include "EditorControl.h"
#include "Prompt.h"

#include <QFileInfo>
#include <QLineEdit>

QString BrowseFileNamePattern(const QString& defaultName)
{
    // The dot is sought in the file name alone, so one in a folder does not count: "a.b/prog"
    // gives "a.b/prog;*".
    const QString fileName = QFileInfo(defaultName).fileName();
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot >= 0 ? fileName.mid(dot) : QString();
    return defaultName + QStringLiteral(";*") + extension;
}

QString BrowseFileNameChoice(const QString& defaultName)
{
    return Prompt::current().openFileName(QStringLiteral("Open"), BrowseFileNamePattern(defaultName),
                                          QString());
}

void BrowseFileName(QLineEdit* edit, const QString& defaultName)
{
    const QString chosen = BrowseFileNameChoice(defaultName);
    if (!chosen.isEmpty())
        edit->setText(chosen);
}

void BrowseFileName(TEditorControl* edit, const QString& defaultName)
{
    const QString chosen = BrowseFileNameChoice(defaultName);
    if (!chosen.isEmpty())
        edit->setText(chosen);
}
