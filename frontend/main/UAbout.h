#pragma once
// The About box: a fixed credits window over a picture, with the version label.

#include "OnFirstUse.h"

#include <QDialog>

class TVersionLabel;

class TAbout : public QDialog {
    Q_OBJECT
public:
    explicit TAbout(QWidget* parent = nullptr);

    TVersionLabel* VersionLabel1 = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
};

// The About box of the program, built when it is first shown (Needed(About)).
extern TAbout* About;
