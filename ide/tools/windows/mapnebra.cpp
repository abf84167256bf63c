/*
 * Shows the module map as a tree and turns clicks and searches on it into actions. Button1Click
 * rebuilds the tree from Args through BuildModuleMap; the constructor builds only the widgets, so
 * the tree stays empty until a reload, and Args has to be set before it. Each item carries its
 * node's name beside the visible text: OpenNodeSource works from those names, while Search looks
 * at the text.
 */
#include "mapnebra.h"

#include "BusyGuard.h"
#include "Prompt.h"
#include "SlotGuard.h"
#include "Utils.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

TFMapNebra* FMapNebra = nullptr;

namespace {

// The node's name rides with its item: the source is found by it, not by the text.
constexpr int NameRole = Qt::UserRole;

// Recurses so that the items nest exactly as the MapNode children do; a node without children ends
// the descent.
void addNodes(QTreeWidgetItem* parent, const QList<MapNode>& nodes)
{
    for (const MapNode& node : nodes) {
        auto* item = new QTreeWidgetItem(parent, QStringList{node.text});
        item->setData(0, NameRole, node.name);
        addNodes(item, node.children);
    }
}

} // namespace

TFMapNebra::TFMapNebra(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("FMapNebra"));
    setWindowTitle(QStringLiteral("Nebra file map"));
    auto* layout = new QVBoxLayout(this);
    auto* panel = new QHBoxLayout;
    Edit1 = new QLineEdit(this);
    Edit1->setToolTip(QStringLiteral("Enter a string and press enter to select every files containing this text"));
    Button1 = new QPushButton(QStringLiteral("Reload"), this);
    Button1->setToolTip(QStringLiteral("Reload the file list"));
    panel->addWidget(Edit1, 1);
    panel->addWidget(Button1);
    layout->addLayout(panel);
    TreeView1 = new QTreeWidget(this);
    TreeView1->setHeaderHidden(true);
    TreeView1->setFont(QFont(QStringLiteral("Courier New")));
    TreeView1->setIndentation(19);
    TreeView1->setToolTip(QStringLiteral("DblClick on a file to open it."));
    layout->addWidget(TreeView1, 1);
    resize(420, 480);

    connect(Button1, &QPushButton::clicked, this, guardSlot([this] { Button1Click(); }));
    connect(Edit1, &QLineEdit::returnPressed, this, guardSlot([this] { Search(Edit1->text()); }));
    connect(TreeView1, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item, int) { runGuarded([&] { OpenNodeSource(item); }); });
}

void TFMapNebra::Button1Click()
{
    // When the guard is not acquired the reload is dropped before the clear, so the tree on screen
    // stays as it was.
    BusyGuard busy(QStringLiteral("module map"));
    if (!busy.acquired())
        return;
    // Turns null if the window is destroyed while the map is being built; the check after the
    // build then leaves without touching any member.
    QPointer<TFMapNebra> self(this);
    TreeView1->clear();
    QList<MapNode> nodes;
    QString failure;
    try {
        BuildModuleMap(
            Args, [](const QString& name) { return LoadFileHead(name, 20000); },
            [](const QString& name) { return QFileInfo::exists(name); }, nodes);
    } catch (const std::exception&) {
        // The failure is only noted here. Nodes already in the list are still shown, and the
        // message comes last, after the tree is filled.
        failure = QStringLiteral("Error Reading File");
    }
    if (!self)
        return;
    // Top-level items take the tree widget itself as parent, which addNodes cannot do, so they are
    // made here and only their children go through it.
    for (const MapNode& node : nodes) {
        auto* item = new QTreeWidgetItem(TreeView1, QStringList{node.text});
        item->setData(0, NameRole, node.name);
        addNodes(item, node.children);
    }
    if (!failure.isEmpty())
        Prompt::current().message(QStringLiteral("error"), failure, PromptButtons::Ok, PromptIcon::Error);
}

void TFMapNebra::OpenNodeSource(QTreeWidgetItem* node)
{
    if (!node)
        return;
    // Nearest parent first, top-level item last: for C under B under A the list is B, A.
    QStringList ancestors;
    for (QTreeWidgetItem* up = node->parent(); up; up = up->parent())
        ancestors << up->data(0, NameRole).toString();
    const QString source = ModuleSourcePathOfNames(node->data(0, NameRole).toString(), ancestors,
                                                   [](const QString& name) { return QFileInfo::exists(name); });
    // An empty path, or no openSource handler set, makes the double click do nothing.
    if (!source.isEmpty() && openSource)
        openSource(source);
}

void TFMapNebra::Search(const QString& text)
{
    if (text.isEmpty())
        return;
    // Every node below the top (modules and sub-library modules alike) whose
    // text holds the search text is shown with its parents expanded; the last
    // match stays selected.
    std::function<void(QTreeWidgetItem*)> visit = [&](QTreeWidgetItem* parent) {
        for (int c = 0; c < parent->childCount(); ++c) {
            QTreeWidgetItem* node = parent->child(c);
            // The match is case-sensitive. Branches expanded by an earlier search are not
            // collapsed again.
            if (node->text(0).contains(text)) {
                for (QTreeWidgetItem* up = parent; up; up = up->parent())
                    up->setExpanded(true);
                TreeView1->setCurrentItem(node);
            }
            // Descends below a matching node too, so deeper matches are also revealed.
            visit(node);
        }
    };
    for (int t = 0; t < TreeView1->topLevelItemCount(); ++t)
        visit(TreeView1->topLevelItem(t));
}
