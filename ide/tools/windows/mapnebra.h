#pragma once
// The module map window: the layout of the loaded links as a tree of
// listings, modules, gaps and sub-library modules; a double click opens a
// module's source, Enter in the search box selects the nodes that match.

#include "ModuleMap.h"

#include <QStringList>
#include <QWidget>
#include <functional>

class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class TFMapNebra : public QWidget {
    Q_OBJECT
public:
    explicit TFMapNebra(QWidget* parent = nullptr);

    // A copy of the last symbol load's option words.
    void SetArgs(const QStringList& args) { Args = args; }
    void Button1Click();           // Reload
    void OpenNodeSource(QTreeWidgetItem* node);
    void Search(const QString& text);

    // Opens a source file (the source editor's OpenFileAt at line 0).
    std::function<void(const QString& fileName)> openSource;

    QStringList Args;
    QTreeWidget* TreeView1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* Button1 = nullptr;
};

// The program's module map, built at its first use (OnFirstUse.h).
extern TFMapNebra* FMapNebra;
