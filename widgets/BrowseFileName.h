#pragma once
// Lets the user pick a file for a one-line field: the open-file dialog's
// file-name box holds the default name and a pattern for every file of the
// same extension ("name.ext;*.ext"); a confirmed choice becomes the field's text.

#include <QString>

class QLineEdit;
class TEditorControl;

// The text of the dialog's file-name box for a default name.
QString BrowseFileNamePattern(const QString& defaultName);
// The chosen path, empty when the user cancelled.
QString BrowseFileNameChoice(const QString& defaultName);

void BrowseFileName(QLineEdit* edit, const QString& defaultName);
void BrowseFileName(TEditorControl* edit, const QString& defaultName);
