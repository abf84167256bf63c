#pragma once
// The module map as plain data: one node per listing named in the symbol-load
// options, its modules with their bounds and sizes, the gaps between them and
// the modules of sub-libraries; the source file behind a node; the search.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

struct MapNode {
    QString text;
    QList<MapNode> children;
    // What the node stands for: the listing file or the module's name (a long
    // name runs into the start address in the text); empty for the header
    // and the gaps.
    QString name = {};
};

// The most nodes one map holds; a map cut there ends with a node that says so.
constexpr int kMaxMapNodes = 20000;

// The listing file (its first 20000 bytes); raises when it cannot be read.
using MapFileReader = std::function<QByteArray(const QString& fileName)>;
// Whether a file exists (sub-library listings, sources).
using MapFileExists = std::function<bool(const QString& fileName)>;

// A size in bytes from a count of nibbles: "8", "8.5".
QString NibblesAsBytes(qint64 nibbles);

// The header node's text.
QString ModuleMapHeader();

// The tree of the options' listings (-V port file, -R file, -A file). A
// sub-library listing is expanded under the first module that reaches it
// only: listings that name each other are shown once each. Raises
// "Error Reading File" when a listing cannot be read or an option runs past
// the end; nodes is then as far as it got.
void BuildModuleMap(const QStringList& args, const MapFileReader& read, const MapFileExists& exists,
                    QList<MapNode>& nodes);

// The source of a node, from its name and its ancestors' names (nearest
// first): the module path + ".s", else + ".a"; empty when neither exists.
QString ModuleSourcePathOfNames(const QString& nodeName, const QStringList& ancestorNames,
                                const MapFileExists& exists);
// The same from the nodes' texts, each read up to its first blank.
QString ModuleSourcePath(const QString& nodeText, const QStringList& ancestorTexts, const MapFileExists& exists);
