#pragma once
// The source editor's navigation rules, without widgets: the history that
// Ctrl+click fills and Back empties, where a click on a message-pane line
// leads, and which lines of the file shown carry a breakpoint mark.

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

// The navigation history: the newest entry last.
class TNavigationHistory {
public:
    struct Entry {
        QString FileName;
        int Line = 0;
        bool operator==(const Entry&) const = default;
    };

    void Push(const QString& fileName, int line) { entries_.push_back({fileName, line}); }
    // The newest entry, removed; none when the history is empty.
    std::optional<Entry> Pop();
    bool IsEmpty() const { return entries_.empty(); }
    int Count() const { return static_cast<int>(entries_.size()); }

private:
    std::vector<Entry> entries_;
};

// Where a message-pane line leads: "12 ..." is line 12 of the file shown
// (FileName empty); "file: 7: ..." is line 7 of that file.
struct MessageTarget {
    QString FileName;
    int Line = 0;
    bool operator==(const MessageTarget&) const = default;
};
std::optional<MessageTarget> ParseMessageLine(const QString& line);
// The existing file a message names: an absolute name as it is, a relative one
// in the first of the folders that holds it (letter case aside); empty when none does.
QString MessageFilePath(const QString& name, const QStringList& folders);

// Where the program is halted (at a machine or a KAL stop): which emulator,
// by the debugger's serial of its back-ends, and the cycle count of the halt.
// The current-line colour of a stop lasts as long as the program stays there.
struct HaltPoint {
    uint64_t Emulator = 0;
    uint64_t Cycles = 0;
    bool operator==(const HaltPoint&) const = default;
};

// A breakpoint's source position as the source map gives it.
struct SourcePosition {
    QString FileName;
    int Line = 0;
};
// True when a source map position names the file shown: the same path
// (without regard to case, '\' as '/'), or at least the same bare file name.
bool PositionNamesFile(const QString& positionFile, const QString& shownFile);
// The lines (from 1) of the file shown that carry a breakpoint mark, one per
// position that names it, in the order of the positions.
QList<int> BreakpointMarkLines(const QString& shownFile, const std::vector<SourcePosition>& positions);
