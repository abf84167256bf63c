#pragma once
// The input-form document: the generated KAL program followed by a comment
// block of designer records from which the design is rebuilt. Records are
// written 100 characters a line, continuation lines starting with "S".

#include "VXObjects.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QStringList>
#include <memory>
#include <vector>

// The line that opens every input-form document.
inline constexpr const char* kInformFileLine = "( Inform Box File )";
// The line that opens the designer data block.
inline constexpr const char* kDesignerDataLine = "( Internal Datas: Do not touch! ";

struct InformDesign {
    std::unique_ptr<TVXObjectModel> title;
    std::vector<std::unique_ptr<TVXObjectModel>> objects; // list order
    QByteArray formHandler, additionalCode, endingCode, initCode, definitions, designerName;
};

// A record's first 100 characters, then every further 100 on a line starting with "S".
QByteArrayList SplitRecordLines(const QByteArray& record);

// The records of a design as the document's lines (joined by CR LF, no line
// break after the last): the title, the three form-level codes, the fields and
// then the labels, the init code, the definitions, the designer name.
QByteArray DesignerRecords(const TVXObjectModel& title, const std::vector<const TVXObjectModel*>& objects,
                           const QByteArray& formHandler, const QByteArray& additionalCode,
                           const QByteArray& endingCode, const QByteArray& initCode,
                           const QByteArray& definitions, const QByteArray& designerName);

// The most characters one text of the designer data keeps: its length is
// written in four hex digits, and a text record whose length begins with "F"
// would read back as a field record.
inline constexpr qsizetype kMaxDesignerText = 0xF000 - 1;
// The refusal for the first named text longer than that; empty when all fit.
QString DesignerTextTooLong(const QList<std::pair<QString, QByteArray>>& namedTexts);

struct InformReadResult {
    InformDesign design;
    // One line for every section or record that could not be read.
    QStringList problems;
};

// Reads the designer data block of a document's text. Raises "Error, not a vad
// code" when there is none; every damaged section or record is skipped and named
// in problems (a missing title gives a new one captioned "Title").
InformReadResult ReadInformDocument(const QByteArray& text);
