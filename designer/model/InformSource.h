#pragma once
// The KAL source of an input form: a pure function of the design. The generated
// program hands the calculator's input-form runtime (declared by "informbox.h")
// a packed description of the form, its texts and its fields.

#include "VXObjects.h"

#include <QByteArray>
#include <QByteArrayList>
#include <vector>

struct InformSourceInput {
    QByteArray title;          // "Title String" (at most 30 characters)
    QByteArray designer;       // the designer's name
    // The code editors' texts: every line followed by CR LF, "" for an empty editor.
    QByteArray definitions, initCode, endingCode, formHandler, additionalCode;
    bool nameless = false;     // "NAMELESS?": NAMELESS instead of NULLNAME
    QByteArray projectHeader;  // the project's header file name, without directories
    QByteArray generatedAt;    // the time and date of the "Generated on" line
    std::vector<const TVXObjectModel*> objects; // labels and fields in list order
    QByteArray designerData;   // the records block that closes the document
};

struct InformSource {
    QByteArray text;           // every item followed by CR LF
    bool missingInitOrReset = false;
};

// Raises a clear error for a title, caption or help text holding a double quote.
InformSource GenerateInformSource(const InformSourceInput& input);

// Numbers after "#" are read by our assembler as hexadecimal: every number the
// generator writes there goes through this one function.
QByteArray AssemblerNumber(long long value);

// The index (as written after "#") of Text in List; with Reuse an equal text
// already there is used again.
QByteArray GetMessageIndex(const QByteArray& Text, QByteArrayList& List, bool Reuse);
// Every "..." literal becomes a reference to its message number; "" is one quote.
QByteArray ReplaceStringLiterals(const QByteArray& Code, QByteArrayList& List, const QByteArray& Base);
// A run of n zeros becomes n div 16 pairs "0F" and, for a rest, "0" + digit(rest - 1).
QByteArray CompressZeros(const QByteArray& S);
// Every line of Text prefixed with N spaces, each followed by CR LF.
QByteArray IndentText(const QByteArray& Text, int N);
// The form's project header: the project file's name with ".H", as the build
// writes it, named as an INCLUDE reads it (quoted when it holds a blank).
QByteArray ProjectHeaderName(const QString& projectPath);
