/*
 * Turns link listings into a tree of modules, gaps and sub-libraries, and finds the source file
 * behind a node. BuildModuleMap picks the listings out of the options and lets one MapBuilder fill
 * a node for each; the builder's visited listings and node count therefore hold for the whole map.
 * ModuleSourcePathOfNames relies on the directory layout that addListing uses for sub-libraries: a
 * directory named after the module, beside the listing.
 */
#include "ModuleMap.h"

#include "EntryLists.h"
#include "Errors.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

QString NibblesAsBytes(qint64 nibbles)
{
    return QString::number(nibbles / 2) + (nibbles % 2 ? QStringLiteral(".5") : QString());
}

QString ModuleMapHeader()
{
    return QStringLiteral("   Name           Start Stop  Size (Bytes)");
}

namespace {

QString hex5(qint32 value)
{
    return QString::number(value, 16).toUpper().rightJustified(5, QLatin1Char('0'));
}

QString pad(const QString& text, int width)
{
    // PadRight works on bytes, so the text goes through Latin-1; module names were read as Latin-1
    // and come back unchanged.
    return QString::fromLatin1(PadRight(text.toLatin1(), width));
}

// Sub-libraries nest; a listing that names itself must not recurse for ever.
constexpr int kMaxLibraryDepth = 8;

// One key per listing, however the path to it is spelt (.., links).
QString listingKey(const QString& fileName)
{
    const QFileInfo info(fileName);
    const QString canonical = info.canonicalFilePath();
    // canonicalFilePath is empty for a file that does not exist, and without the fallback all
    // missing files would share one key.
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

class MapBuilder {
public:
    MapBuilder(const MapFileReader& read, const MapFileExists& exists) : read_(read), exists_(exists) {}

    bool cut() const { return nodes_ >= kMaxMapNodes; }

    // Adds the modules of fileName under node; returns the end of the last module (-1: none).
    qint32 addListing(const QString& fileName, MapNode& node, int depth)
    {
        // Entered before the modules are read, so that a listing that leads back to itself finds
        // its own key.
        visited_.insert(listingKey(fileName));
        QList<QByteArray> lines = read_(fileName).split('\n');
        for (QByteArray& line : lines)
            if (line.endsWith('\r'))
                line.chop(1);
        int index = 0;
        QByteArray name;
        qint32 start = 0, end = 0;
        // The first record describes the link as a whole and is read only to step over it.
        if (!ReadModuleRecord(lines, index, name, start, end))
            return -1; // no records: the link's size shows as 0
        const QString directory = QFileInfo(fileName).path();
        qint32 prevEnd = -1;
        while (!cut() && ReadModuleRecord(lines, index, name, start, end)) {
            // Modules this small are not shown and do not move prevEnd, so their space counts
            // towards the next gap.
            if (start != -1 && end - start <= 2)
                continue;
            if (start == -1)
                continue; // a module without code has no end: nothing to show
            // The ends are inclusive: from 0x1000 to a start of 0x1010 lie 15 nibbles, shown as
            // 7.5. Up to 9 free nibbles are passed over in silence.
            if (prevEnd != -1 && start - prevEnd > 10) {
                node.children.append({pad(QStringLiteral("Space"), 15) + NibblesAsBytes(start - prevEnd - 1), {}});
                ++nodes_;
            }
            const QString moduleName = QString::fromLatin1(name);
            // With both bounds included, 0x100 to 0x10F is 16 nibbles, shown as 8 bytes.
            MapNode module{pad(moduleName, 15) + hex5(start) + QLatin1Char(' ') + hex5(end) + QLatin1Char(' ')
                               + NibblesAsBytes(qint64(end) - start + 1),
                           {}, moduleName};
            ++nodes_;
            const QString library = directory + QLatin1Char('/') + moduleName + QLatin1Char('/') + moduleName
                + QStringLiteral(".lr");
            // The end that the nested call returns is ignored: gaps are measured between the
            // modules of one listing. The sub-library's modules must be added before the append
            // below, which copies the node.
            if (depth < kMaxLibraryDepth && !visited_.contains(listingKey(library)) && exists_(library))
                addListing(library, module, depth + 1);
            node.children.append(module);
            prevEnd = end;
        }
        return prevEnd;
    }

private:
    const MapFileReader& read_;
    const MapFileExists& exists_;
    QSet<QString> visited_; // listings already shown: each is expanded once
    int nodes_ = 0;
};

} // namespace

void BuildModuleMap(const QStringList& args, const MapFileReader& read, const MapFileExists& exists,
                    QList<MapNode>& nodes)
{
    nodes.clear();
    nodes.append({ModuleMapHeader(), {}});
    MapBuilder builder(read, exists);
    for (int i = 0; i < args.size(); ++i) {
        const QString& word = args[i];
        int extra = 0;
        // The file name is the second word after -V and the first after -R or -A. Other words are
        // skipped.
        if (word == QLatin1String("-V"))
            extra = 2;
        else if (word == QLatin1String("-R") || word == QLatin1String("-A"))
            extra = 1;
        else
            continue;
        if (i + extra >= args.size())
            throw EStepwell(QStringLiteral("Error Reading File"));
        // Moves past the option's words, so that a file name is not taken for an option.
        i += extra;
        const QString fileName = args[i];
        nodes.append({fileName, {}, fileName});
        try {
            // The reference to the last node stays valid during the call, because the builder adds
            // below that node and not to this list.
            const qint32 end = builder.addListing(fileName, nodes.last(), 0);
            // Shows half of the last module's end address, rounded down: 0xFFF gives 2047.
            nodes.last().text += QLatin1Char(' ') + QString::number((end == -1 ? 0 : end & 0x3FFFF) / 2);
        } catch (const std::exception&) {
            throw EStepwell(QStringLiteral("Error Reading File"));
        }
        if (builder.cut())
            break;
    }
    if (builder.cut())
        nodes.append({QStringLiteral("(the map stops at %1 modules)").arg(kMaxMapNodes), {}});
}

QString ModuleSourcePath(const QString& nodeText, const QStringList& ancestorTexts, const MapFileExists& exists)
{
    // indexOf gives -1 for a text without a blank, and left(-1) returns the whole text.
    auto firstWord = [](const QString& text) { return text.left(text.indexOf(QLatin1Char(' '))); };
    QStringList ancestorNames;
    for (const QString& ancestor : ancestorTexts)
        ancestorNames << firstWord(ancestor);
    return ModuleSourcePathOfNames(firstWord(nodeText), ancestorNames, exists);
}

QString ModuleSourcePathOfNames(const QString& nodeName, const QStringList& ancestorNames,
                                const MapFileExists& exists)
{
    QString path = nodeName;
    // Listing nodes and the header stand at the top without ancestors and so have no source.
    if (path.isEmpty() || ancestorNames.isEmpty())
        return {};
    // Builds the path from the inside out. FOO with the ancestors LIB and /w/main.lr becomes
    // LIB/FOO and then /w/LIB/FOO: a module adds its name, a listing only its directory.
    for (const QString& w : ancestorNames) {
        if (QFileInfo(w).suffix().toUpper() != QLatin1String("LR"))
            path = w + QLatin1Char('/') + path;
        else
            path = QFileInfo(w).path() + QLatin1Char('/') + path;
    }
    for (const char* extension : {".s", ".a"})
        if (exists(path + QLatin1String(extension)))
            return path + QLatin1String(extension);
    return {};
}
