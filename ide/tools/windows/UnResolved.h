#pragma once
// The entry-point and reference browser: which entries of the symbol tables
// pass a set of filters, who refers to them, which ROM secondaries use
// runstream entries ("fptr?"), and the Recreate and Spread reports.

#include "lrworking.h"

#include <QWidget>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class TMandel;
class TWindowPosSave;

class TRefError : public QWidget {
    Q_OBJECT
public:
    explicit TRefError(QWidget* parent = nullptr, bool spawned = false);
    ~TRefError() override;

    TSymbolList& CurrentTable() const;
    void Query();
    TEntry* SelectedSymbol() const;
    void ListBox1Click();
    void ListBox1DblClick();
    void ListBox2Click();
    void Button2Click(); // Load Sup
    void Button3Click(); // Sv Lst
    void Button4Click(); // Ld Lst
    void Button5Click(); // NEW
    void Button6Click(); // Recreate
    void Button7Click(); // fptr?
    void Button8Click(); // Spread

    // Opens a written report in the source editor.
    std::function<void(const QString& fileName)> openReport;

    TLabelList SupList;
    const bool Spawned;

    QListWidget* ListBox1 = nullptr;
    QListWidget* ListBox2 = nullptr;
    QCheckBox *CheckBox1 = nullptr, *CheckBox2 = nullptr, *CheckBox3 = nullptr, *CheckBox4 = nullptr;
    QLineEdit *Edit1 = nullptr, *Edit2 = nullptr, *Edit3 = nullptr, *Edit5 = nullptr;
    QLabel* Label6 = nullptr;
    QWidget* Panel1 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QLabel* Label5 = nullptr;
    QPushButton *Button1 = nullptr, *Button2 = nullptr, *Button3 = nullptr, *Button4 = nullptr, *Button5 = nullptr,
                *Button6 = nullptr, *Button7 = nullptr, *Button8 = nullptr;
    TMandel* Mandel1 = nullptr;
    TWindowPosSave* WindowPosSave1 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void showProgress(int maximum);
    void progress(int position, const QString& text, bool processEvents);
    void hideProgress();
    QString chooseOutput(const QString& input, const QString& defaultName);
    // Runs a report producer under the progress bar, writes its text and offers it to open.
    void writeReport(int last, const QString& output,
                     const std::function<QByteArray(const std::function<void(int, int)>&)>& produce);
};

// The program's entry-point browser, built at its first use (OnFirstUse.h).
extern TRefError* RefError;
