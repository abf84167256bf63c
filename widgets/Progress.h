#pragma once
// TLoadForm: the status window of a long operation on the UI thread. It shows
// one line of progress text and keeps the user interface live while the
// operation runs; its owner creates it for the operation and frees it at the end.

#include <QDialog>
#include <functional>

class QLabel;

class TLoadForm : public QDialog {
    Q_OBJECT
public:
    // sleep pauses the UI thread for the given milliseconds (replaceable in tests).
    explicit TLoadForm(QWidget* parent = nullptr, std::function<void(int)> sleep = {});

    // Shows the window on its first call, then shows text. Never raises: a failing
    // status display must not stop the operation.
    void SetStatus(const QString& text);

    QLabel* Label1 = nullptr;

private:
    void centreOnScreen();

    std::function<void(int)> sleep_;
};
