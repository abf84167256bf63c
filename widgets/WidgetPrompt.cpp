/*
 * Puts the program's questions to the user through modal Qt dialogs. Each call blocks in exec()
 * until the user answers, then turns the outcome into a PromptResult or a path, which is empty
 * when a file dialog is cancelled. Opening and saving share one helper and differ only in the
 * accept mode they pass.
 */
#include "WidgetPrompt.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>

QWidget* WidgetPrompt::dialogParent()
{
    // Null when none of the application's windows is active; the box then has no parent.
    return QApplication::activeWindow();
}

PromptResult WidgetPrompt::message(const QString& caption, const QString& text,
                                   PromptButtons buttons, PromptIcon icon)
{
    QMessageBox box(dialogParent());
    // Above every window, the stay-on-top "Loading" window of a symbol load
    // included, and given the focus: a box that hides cannot be answered.
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.setWindowTitle(caption);
    box.setText(text);
    switch (icon) {
    case PromptIcon::Information: box.setIcon(QMessageBox::Information); break;
    case PromptIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case PromptIcon::Error: box.setIcon(QMessageBox::Critical); break;
    case PromptIcon::Question: box.setIcon(QMessageBox::Question); break;
    }
    switch (buttons) {
    case PromptButtons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
    case PromptButtons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case PromptButtons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case PromptButtons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    }
    // The box is not shown until exec() runs, so raising it waits for the first turn of that event
    // loop. With the box as context, the call is dropped if the box is destroyed first, which
    // keeps the captured reference valid.
    QTimer::singleShot(0, &box, [&box] {
        box.raise();
        box.activateWindow();
    });
    switch (box.exec()) {
    case QMessageBox::Ok: return PromptResult::Ok;
    case QMessageBox::Yes: return PromptResult::Yes;
    case QMessageBox::No: return PromptResult::No;
    // The Cancel button has no case of its own: it lands here and falls through to the last
    // return.
    default:
        // Esc or the close box on a box without Cancel answers its last button.
        if (buttons == PromptButtons::Ok)
            return PromptResult::Ok;
        if (buttons == PromptButtons::YesNo)
            return PromptResult::No;
        return PromptResult::Cancel;
    }
}

namespace {
QString runFileDialog(QFileDialog::AcceptMode mode, const QString& caption, const QString& dir,
                      const QString& filter)
{
    QFileDialog dialog(QApplication::activeWindow(), caption);
    dialog.setAcceptMode(mode);
    // A save may name a file that does not exist yet; an open may not.
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                        : QFileDialog::AnyFile);
    if (!filter.isEmpty())
        dialog.setNameFilter(filter);
    // An existing directory is opened with nothing preselected; other non-empty text is read as a
    // file path.
    if (QFileInfo(dir).isDir()) {
        dialog.setDirectory(dir);
    } else if (!dir.isEmpty()) {
        // "dir/name;*.ext": the file to preselect, then patterns that list its kind.
        QStringList parts = dir.split(QLatin1Char(';'));
        // For "C:/work/app.exe;*.exe;*.dll" this takes the path and leaves the two patterns in
        // parts.
        const QFileInfo info(parts.takeFirst());
        if (info.dir().exists())
            dialog.setDirectory(info.dir());
        // The patterns become one entry, "*.exe *.dll", followed by one for all files; a filter
        // from the caller takes precedence.
        if (!parts.isEmpty() && filter.isEmpty())
            dialog.setNameFilters({parts.join(QLatin1Char(' ')), QStringLiteral("*")});
        // The bare name is looked up in the dialog's directory, so that has to be set first.
        dialog.selectFile(info.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}
} // namespace

QString WidgetPrompt::openFileName(const QString& caption, const QString& dir, const QString& filter)
{
    return runFileDialog(QFileDialog::AcceptOpen, caption, dir, filter);
}

QString WidgetPrompt::saveFileName(const QString& caption, const QString& dir, const QString& filter)
{
    return runFileDialog(QFileDialog::AcceptSave, caption, dir, filter);
}
