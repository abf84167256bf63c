/*
 * Turns a form design into the block of records that closes its document, and rebuilds the design
 * from that block. Writing puts the records in a fixed order and cuts them into lines; reading
 * finds the block's opening line, glues continuation lines back and takes the records in the same
 * order. The text records carry no name, so position alone says which text they hold, and the
 * writing and reading orders must change together. A section that fails to read becomes a line in
 * the problem list.
 */
#include "InformDocument.h"

#include "Errors.h"

QByteArrayList SplitRecordLines(const QByteArray& record)
{
    // Even an empty record gives one line, so it keeps its place in the order. A record of 250
    // characters gives lines of 100, 101 and 51 characters, the last two counting their "S".
    QByteArrayList lines{record.left(100)};
    for (qsizetype at = 100; at < record.size(); at += 100)
        lines.append("S" + record.mid(at, 100));
    return lines;
}

QByteArray DesignerRecords(const TVXObjectModel& title, const std::vector<const TVXObjectModel*>& objects,
                           const QByteArray& formHandler, const QByteArray& additionalCode,
                           const QByteArray& endingCode, const QByteArray& initCode,
                           const QByteArray& definitions, const QByteArray& designerName)
{
    QByteArrayList records{title.SaveRecord(), EncodeString(formHandler), EncodeString(additionalCode),
                           EncodeString(endingCode)};
    for (const TVXObjectModel* object : objects)
        if (object->kind() == TVXKind::Field)
            records.append(object->SaveRecord());
    for (const TVXObjectModel* object : objects)
        if (object->kind() != TVXKind::Field)
            records.append(object->SaveRecord());
    records.append(EncodeString(initCode));
    records.append(EncodeString(definitions));
    records.append(EncodeString(designerName));
    QByteArrayList lines;
    for (const QByteArray& record : records)
        lines.append(SplitRecordLines(record));
    return lines.join("\r\n");
}

QString DesignerTextTooLong(const QList<std::pair<QString, QByteArray>>& namedTexts)
{
    for (const auto& [name, text] : namedTexts)
        if (text.size() > kMaxDesignerText)
            return QStringLiteral("%1 holds %2 characters; an input form keeps at most %3 in one editor. "
                                  "Move some of it into a source file of the project; the design was not saved.")
                .arg(name)
                .arg(text.size())
                .arg(kMaxDesignerText);
    return {};
}

namespace {

// Accepts CR LF, a lone CR and a lone LF. A line end at the very end adds no empty line, and a
// last line without one is kept.
QByteArrayList splitLines(const QByteArray& text)
{
    QByteArrayList lines;
    QByteArray line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.append(line);
            line.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            line += c;
        }
    }
    if (!line.isEmpty())
        lines.append(line);
    return lines;
}

class DocumentReader {
public:
    explicit DocumentReader(QByteArrayList lines, qsizetype marker) : lines_(std::move(lines)), index_(marker) {}

    InformReadResult read()
    {
        InformReadResult result;
        InformDesign& design = result.design;
        index_ += 1;
        section(result, "the title", [&] {
            const bool old = lines_.value(index_).startsWith('L');
            const QByteArray record = readRecord();
            int pos = 2;
            design.title = TVXObjectModel::FromRecord(TVXKind::Title, record, !old, pos);
        });
        // Also covers a title record that was found but failed to parse, so the returned design
        // has a title object.
        if (!design.title) {
            design.title = std::make_unique<TVXObjectModel>(TVXKind::Title);
            design.title->SetCaption("Title");
        }
        section(result, "the form's message handler", [&] { design.formHandler = readText(); });
        section(result, "the additional code", [&] { design.additionalCode = readText(); });
        section(result, "the ending code", [&] { design.endingCode = readText(); });
        // Objects are recognised by their first letter, not by a count. The loop ends at the first
        // line that starts otherwise, such as the digits of the init code's length.
        while (index_ < lines_.size() && !lines_[index_].isEmpty()
               && QByteArray("FLfl").contains(lines_[index_][0])) {
            const char letter = lines_[index_][0];
            // The record is taken before section() guards the parsing, so a damaged object is
            // already behind the cursor and the loop moves on.
            const QByteArray record = readRecord();
            const TVXKind kind = (letter == 'f' || letter == 'F') ? TVXKind::Field : TVXKind::Label;
            section(result, kind == TVXKind::Field ? "a field" : "a label", [&] {
                int pos = 2;
                design.objects.push_back(TVXObjectModel::FromRecord(kind, record, letter == 'f' || letter == 'l', pos));
            });
        }
        section(result, "the init code", [&] { design.initCode = readText(); });
        section(result, "the definitions", [&] { design.definitions = readText(); });
        section(result, "the designer's name", [&] { design.designerName = readText(); });
        return result;
    }

private:
    // Runs one reading step and turns an exception into a problem line. The steps assign only
    // after a successful read, so a failed text stays empty.
    template <class Read>
    void section(InformReadResult& result, const char* what, Read read)
    {
        const qsizetype line = index_ + 1;
        try {
            read();
        } catch (const std::exception& e) {
            result.problems.append(QStringLiteral("Line %1, %2: %3").arg(line).arg(QLatin1String(what),
                                                                              QString::fromLocal8Bit(e.what())));
        }
    }

    QByteArray readRecord()
    {
        if (index_ >= lines_.size())
            throw EStepwell(QStringLiteral("the document ends before it."));
        QByteArray record = lines_[index_++];
        while (index_ < lines_.size() && lines_[index_].startsWith('S'))
            record += lines_[index_++].mid(1);
        return record;
    }

    // A text record (EncodeString), strictly checked.
    QByteArray readText()
    {
        const QByteArray record = readRecord();
        int pos = 1;
        QByteArray text = ReadRecordText(record, pos);
        // The position counts from 1 and ends one past the record when the text fills it: "A" is
        // stored as the 8 characters 00010041, so reading must stop at 9.
        if (pos != record.size() + 1)
            throw EStepwell(QStringLiteral("Damaged designer record: it holds more than its text."));
        return text;
    }

    QByteArrayList lines_;
    qsizetype index_;
};

} // namespace

InformReadResult ReadInformDocument(const QByteArray& text)
{
    const QByteArrayList lines = splitLines(text);
    // The whole line must match, including the blank at its end; the first match is used.
    const qsizetype marker = lines.indexOf(QByteArray(kDesignerDataLine));
    if (marker < 0)
        throw EStepwell(QStringLiteral("Error, not a vad code"));
    return DocumentReader(lines, marker).read();
}
