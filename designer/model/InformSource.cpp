/*
 * Writes the KAL program of an input form from its design. Generator makes one pass, appending
 * items to a single output buffer while it gathers captions, help texts, the title and string
 * literals in one message list; the code refers to these texts by their index in that list. The
 * table of texts therefore comes after the sections that add to it. The designer records close the
 * document so that the design can be read back.
 */
#include "InformSource.h"

#include "Errors.h"
#include "FileUtils.h"

#include <QFileInfo>

QByteArray AssemblerNumber(long long value)
{
    return QByteArray::number(value, 16).toUpper();
}

// Indexes are positions in List and stay valid because texts are only appended. Without Reuse an
// equal text gets a new entry, which textBlock needs to keep its indexes consecutive.
QByteArray GetMessageIndex(const QByteArray& Text, QByteArrayList& List, bool Reuse)
{
    if (Reuse) {
        for (qsizetype i = 0; i < List.size(); ++i)
            if (List[i] == Text) // "Yes" and "YES" are two messages
                return AssemblerNumber(i);
    }
    List.append(Text);
    return AssemblerNumber(List.size() - 1);
}

// Scans the code once and copies what is not a literal. With Base "XMesBase" and an empty list,
// "OK" becomes ASSEMBLEM $(5)DOBINT $(5)XMesBase+#0 !KAL, and a second "OK" gets the same +#0. A
// lone quote as the very last character is copied as it stands.
QByteArray ReplaceStringLiterals(const QByteArray& Code, QByteArrayList& List, const QByteArray& Base)
{
    QByteArray out;
    const qsizetype n = Code.size();
    qsizetype i = 0;
    while (i < n) {
        if (Code[i] == '"' && i + 1 < n) {
            if (Code[i + 1] == '"') {
                out += '"';
                i += 2;
                continue;
            }
            // A control character also ends the literal, so an unclosed quote cannot swallow the
            // following lines. The cast keeps characters above 127 from counting as negative and
            // ending it too.
            qsizetype end = i + 1;
            while (end < n && Code[end] != '"' && uint8_t(Code[end]) >= 32)
                ++end;
            const QByteArray literal = Code.mid(i + 1, end - i - 1);
            out += "ASSEMBLEM $(5)DOBINT $(5)" + Base + "+#" + GetMessageIndex(literal, List, true) + " !KAL";
            i = end + 1; // the character that ended the literal is dropped
            continue;
        }
        out += Code[i];
        ++i;
    }
    return out;
}

// The digit after a "0" tells how many more zeros follow, at most 15, so even a single zero takes
// two characters. "A0001" becomes "A021", and 20 zeros become "0F03".
QByteArray CompressZeros(const QByteArray& S)
{
    QByteArray out;
    out.reserve(S.size());
    const qsizetype n = S.size();
    for (qsizetype i = 0; i < n;) {
        if (S[i] != '0') {
            out += S[i++];
            continue;
        }
        int k = 0;
        while (k < 15 && i + 1 + k < n && S[i + 1 + k] == '0')
            ++k;
        out += '0';
        out += HexDigit(k);
        i += 1 + k;
    }
    return out;
}

// CR, LF and CR LF all come out as CR LF. Blank lines get the indent as well, and a missing final
// line end is added; empty text stays empty.
QByteArray IndentText(const QByteArray& Text, int N)
{
    if (Text.isEmpty())
        return {};
    QByteArrayList lines;
    QByteArray line;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        if (c == '\r' || c == '\n') {
            lines.append(line);
            line.clear();
            if (c == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n')
                ++i;
        } else {
            line += c;
        }
    }
    if (!line.isEmpty())
        lines.append(line);
    QByteArray out;
    const QByteArray indent(N, ' ');
    for (const QByteArray& l : lines)
        out += indent + l + "\r\n";
    return out;
}

// Only the last extension is replaced: "a.b.prj" gives a.b.H. A name whose only dot comes first,
// such as ".prj", keeps it, since cutting there would leave no name.
QByteArray ProjectHeaderName(const QString& projectPath)
{
    const QFileInfo info(projectPath);
    const QString name = info.fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // The build writes the header beside the project file with the extension ".H".
    return fileutils::quotedFileName((dot > 0 ? name.left(dot) : name) + QStringLiteral(".H"));
}

namespace {

// Text placed inside a KAL comment must not close it early.
QByteArray commentSafe(QByteArray text)
{
    return text.replace(')', ']');
}

// The message table writes its texts between double quotes, unescaped.
void refuseQuote(const QByteArray& text, const QString& what)
{
    if (text.contains('"'))
        throw EStepwell(QStringLiteral("The %1 \"%2\" holds a double quote, which the message table cannot carry: "
                                       "remove it or use two single quotes.")
                            .arg(what, QString::fromLatin1(text)));
}

// The code editors end each line with CR LF, so a single blank line counts as no handler.
bool isEmptyHandler(const QByteArray& handler)
{
    return handler.isEmpty() || handler == "\r\n";
}

// Serves one run: in_ is a reference, so the input and its objects must outlive the generator, and
// out_ and messages_ are not reset between runs.
class Generator {
public:
    explicit Generator(const InformSourceInput& in) : in_(in)
    {
        formBase_ = SanitizeName(in.title);
        mesBase_ = formBase_ + "MesBase";
        defWord_ = in.nameless ? "NAMELESS" : "NULLNAME";
        for (const TVXObjectModel* object : in.objects)
            (object->kind() == TVXKind::Field ? fields_ : labels_).push_back(object);
    }

    InformSource run()
    {
        // The checks come before the first item, so a refused form gives an exception and no
        // partial source. Literals in code need no check, because a double quote ends them in
        // ReplaceStringLiterals.
        refuseQuote(in_.title, QStringLiteral("title"));
        for (const TVXObjectModel* label : labels_)
            refuseQuote(label->Caption, QStringLiteral("caption of %1").arg(QString::fromLatin1(label->Name)));
        for (const TVXObjectModel* field : fields_)
            refuseQuote(field->help, QStringLiteral("help of %1").arg(QString::fromLatin1(field->Name)));
        // From here the call order is the layout of the program. It also fixes the message
        // numbers, as texts are numbered when their step runs, so messageTable() has to come after
        // the last step that adds one.
        item("( Inform Box File )");
        head();
        definitions();
        mainWord();
        dataString();
        labelTexts();
        helpTexts();
        title();
        formHandler();
        fieldDefinitions();
        item("  FLASHPTR IfMain2");
        empty(2);
        userBlock("  ( User End of IF code )", in_.endingCode, true);
        item("; ( End of main inform box code )");
        empty(2);
        handlerCode();
        userBlock("( Additional Code )", in_.additionalCode, false);
        messageTable();
        // This line must equal kDesignerDataLine down to the last blank, or ReadInformDocument
        // will not find the records.
        item("( Internal Datas: Do not touch! ");
        item(in_.designerData);
        item(")");
        return {out_, warning_};
    }

private:
    void item(const QByteArray& text) { out_ += text + "\r\n"; }
    void empty(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            item({});
    }
    QByteArray literals(const QByteArray& code) { return ReplaceStringLiterals(code, messages_, mesBase_); }

    void head()
    {
        item("( Inform Box " + commentSafe(in_.title) + " Source Code )");
        item("( Generated on " + in_.generatedAt + " by VX InformBox Generator )");
        item("( Inform Box designer is :" + commentSafe(in_.designer) + " )");
        empty();
        item("INCLUDE Header.h       ( Include Standard KAL defs )");
        item("INCLUDE informbox.h    ( Include Definitions )");
        item("INCLUDE " + in_.projectHeader + "        ( Include project header )");
        empty();
        item("( Some definition for the fields and labels )");
    }

    void definitions()
    {
        // The labels' lines, then the fields', each in list order: the designer data keeps
        // the order within each kind but not how labels and fields were mixed, so a
        // document read back and saved again writes the same lines.
        for (const TVXKind kind : {TVXKind::Label, TVXKind::Field}) {
            // Each kind counts from 0, so the first label and the first field are both BINT0. The
            // number is decimal because it is part of a name, not a number after "#".
            int counter = 0;
            for (const TVXObjectModel* object : in_.objects)
                if ((object->kind() == TVXKind::Field) == (kind == TVXKind::Field))
                    item("DEFINE " + object->Name + " BINT" + QByteArray::number(counter++));
        }
        empty(2);
        item("( Local Definitions )");
        empty();
        userBlock("  ( User definitions )", in_.definitions, true);
    }

    // A user code block: its header, the code (indented inside the main word), two empty items.
    void userBlock(const QByteArray& header, const QByteArray& code, bool indent)
    {
        if (code.isEmpty())
            return;
        item(header);
        const QByteArray replaced = literals(code);
        item(indent ? IndentText(replaced, 2) : replaced);
        empty(2);
    }

    void mainWord()
    {
        item(defWord_ + "  Do" + formBase_ + "Inform");
        item("::");
        userBlock("  ( User initialization code )", in_.initCode, true);
    }

    // The total size is printed above the data but is known only when all objects are packed, so
    // the lines are collected in head and fieldLines first.
    void dataString()
    {
        item("  ( Internal Graphical Datas )");
        item("  ASSEMBLEM");
        item("  STRING {");
        QByteArray raw;
        QByteArray head = "    $(3)#0 % Y offset\r\n"
                          "    $(2)#0 % Current Field\r\n"
                          "    $(2)#" + AssemblerNumber(qsizetype(labels_.size())) + " % Number of labels\r\n"
                          "    $(2)#" + AssemblerNumber(qsizetype(fields_.size())) + " % Number of fields\r\n"
                          "    % Start of label definition\r\n";
        QByteArray labelLines;
        for (const TVXObjectModel* label : labels_) {
            const QByteArray data = label->GetData();
            // raw collects the data before CompressZeros, because the offset and the size describe
            // the uncompressed string.
            raw += data;
            labelLines += "    % Label " + label->Name + " definition\r\n";
            labelLines += "    $" + CompressZeros(data) + "\r\n";
        }
        // At this point raw holds only the labels. The 5 is the width of the offset field itself:
        // with label data of 80 nibbles the offset is 85, written as 55.
        head += "    $(5)#" + AssemblerNumber(raw.size() + 5) + " % Offset to fields definition\r\n";
        head += labelLines;
        head += "    % Start of Fields definition\r\n";
        QByteArray fieldLines;
        for (const TVXObjectModel* field : fields_) {
            const QByteArray data = field->GetData();
            raw += data;
            fieldLines += "    % Field " + field->Name + " definition\r\n";
            fieldLines += "    $" + CompressZeros(data) + "\r\n";
        }
        // 246 = the offset field (5), the four header fields (9), a title bar of
        // 7 rows of 33 nibbles with its flag (232).
        item("    $(5)#" + AssemblerNumber(raw.size() + 246) + " %Uncompressed string size");
        item(head + fieldLines);
        empty();
        item("  }");
        item("  !KAL");
        item("  FLASHPTR IsUncompressDataString ( Uncompress the string )");
        item("  ");
        item("  ");
    }

    // Adds one text per object but emits a single reference, the first index and the count. This
    // works only because the texts are added without reuse and so follow one another: three labels
    // with equal captions still take three entries.
    void textBlock(const QByteArray& comment, const std::vector<const TVXObjectModel*>& objects,
                   QByteArray TVXObjectModel::*text, const QByteArray& entry)
    {
        if (objects.empty())
            return;
        item(comment);
        item("  ( String on the stack )");
        QByteArray first;
        for (const TVXObjectModel* object : objects) {
            const QByteArray index = GetMessageIndex(object->*text, messages_, false);
            if (first.isEmpty())
                first = index;
        }
        item("  ASSEMBLEM $(5)DOBINT $(5)" + mesBase_ + "+#" + first + " $(5)DOBINT $(5)#"
             + AssemblerNumber(qsizetype(objects.size())) + " !KAL FLASHPTR " + entry);
        item("  ");
        item("  ");
    }

    void labelTexts()
    {
        textBlock("  ( now, ready to update the labels graphic )", labels_, &TVXObjectModel::Caption,
                  "IfSetAllLabelsMessages");
    }

    void helpTexts()
    {
        textBlock("  ( now, ready to update the help strings )", fields_, &TVXObjectModel::help,
                  "IfSetAllHelpStrings");
    }

    void title()
    {
        item("  ( now, ready to update the title )");
        item("  ( String on the stack )");
        item("  ASSEMBLEM $(5)DOBINT $(5)" + mesBase_ + "+#" + GetMessageIndex(in_.title, messages_, true)
             + " !KAL FLASHPTR IfSetTitle");
        item("  ");
        item("  ");
    }

    // Picks one of three forms: a stub for an empty handler, the text itself when it starts with
    // an apostrophe, or a reference to the word that handlerCode() writes later. Both methods must
    // apply the same tests, or the program would name a word that is never defined.
    void formHandler()
    {
        item("  ( Inform Box Message Handler )");
        if (isEmptyHandler(in_.formHandler))
            item("  'DROPFALSE ( Inform Box Message Handler )");
        else if (in_.formHandler.startsWith('\''))
            item("  " + in_.formHandler + " ( Message Handler )");
        else
            item("  ' " + formBase_ + "Handler ( Inform Box Message Handler )");
        empty(2);
    }

    static QByteArray typeWord(TVXFieldtype type)
    {
        static const char* const words[] = {"IfFieldTypeChoose", "IfFieldTypeCheck", "IfFieldTypeText",
                                            "IfFieldTypeChooseEdit"};
        return words[type & 3];
    }

    // Each character stands for one type: "02" gives { IfObReal IfObStr }, and "A" selects the
    // eleventh word, IfObUnit. An empty string means no restriction.
    static QByteArray allowedTypes(const QByteArray& allowed)
    {
        if (allowed.isEmpty())
            return "MINUSONE ( Every types possibles )";
        static const char* const words[] = {"IfObReal", "IfObCmp", "IfObStr", "IfObArray", "IfObInt", "IfObList",
                                            "IfObId", "IfObPrg", "IfObAlg", "IfObHxs", "IfObUnit"};
        QByteArray out = "{ ";
        for (char c : allowed) {
            const int index = c >= '0' && c <= '9' ? c - '0' : (c == 'A' ? 10 : -1);
            if (index >= 0) // the window offers 0-9 and A only
                out += QByteArray(words[index]) + " ";
        }
        return out + "} ( Allowed Types )";
    }

    // Writes eight objects per field in a fixed order, from the message handler to the init value.
    // An absent choose list or choose decomp is filled with MINUSONE, so that the count stays at
    // eight.
    void fieldDefinitions()
    {
        if (fields_.empty()) {
            item("  ( No Fields )\r\n  { }\r\n\r\n\r\n");
            return;
        }
        item("  ( Fields definitions )");
        for (const TVXObjectModel* field : fields_) {
            item("  ( Field " + field->Name + " definition )");
            QByteArray s;
            auto line = [&s](const QByteArray& text) { s += text + "\r\n"; };
            if (isEmptyHandler(field->MessageHandler))
                line("'DROPFALSE ( Message Handler )");
            else if (field->MessageHandler.startsWith('\''))
                line(field->MessageHandler + " ( Message Handler )");
            else
                line("' " + field->Name + "Handler ( Message Handler )");
            line(typeWord(field->Fieldtype) + " ( Field Type ) ");
            line(allowedTypes(field->AllowedTypes));
            line(field->DecompObject + " ( Decomp Object )");
            line(field->ChooseL.isEmpty() ? QByteArray("MINUSONE ( No choose )")
                                          : literals(field->ChooseL) + " ( Choose List )");
            line(field->ChooseD.isEmpty() ? QByteArray("MINUSONE ( No choose )")
                                          : field->ChooseD + " ( Choose Decomp )");
            if (field->Reset.isEmpty()) {
                // A missing value does not stop the generation: this text goes into the source,
                // and warning_ reaches the caller as missingInitOrReset.
                line("!Warning: No Reset Value! ( No reset value )");
                warning_ = true;
            } else {
                line(literals(field->Reset) + " ( Reset Value )");
            }
            if (field->Init.isEmpty()) {
                line("!Warning: No Init Value! ( No Init value )");
                warning_ = true;
            } else {
                line(literals(field->Init) + " ( Init Value )");
            }
            item(IndentText(s, 2));
            empty();
        }
        item("  ( group the fields definitions in a list )");
        // {}N takes the number of objects to collect, eight for each field: three fields give
        // #8*#3, or 24. Adding an object to the definitions above means changing this 8.
        item("  ASSEMBLEM $(5)DOBINT $(5)#8*#" + AssemblerNumber(qsizetype(fields_.size())) + " !KAL {}N");
        empty();
    }

    void handlerCode()
    {
        if (!isEmptyHandler(in_.formHandler) && !in_.formHandler.startsWith('\'')) {
            item("( Inform Box Message Handler )");
            item(defWord_ + " " + formBase_ + "Handler ( Inform Box Message Handler )");
            item(literals(in_.formHandler));
            empty(2);
        }
        for (const TVXObjectModel* field : fields_) {
            if (isEmptyHandler(field->MessageHandler) || field->MessageHandler.startsWith('\''))
                continue;
            item("( Field " + field->Name + " Message Handler )");
            item(defWord_ + " " + field->Name + "Handler");
            item(literals(field->MessageHandler));
            empty(2);
        }
    }

    // Prints the texts in index order, because the numbers already written into the code count
    // from the start of this list. The count after DCCP is decimal, unlike the numbers after "#".
    void messageTable()
    {
        item("(");
        item("% Add this before the Error Message Table ");
        item("DCCP " + QByteArray::number(messages_.size()) + " " + mesBase_);
        item(")");
        empty();
        item("( Add this in the LNK ARRY without the comments )");
        item(" ( Error Messages of the Message Box )");
        for (const QByteArray& text : messages_)
            item("*  \"" + text + "\"");
        empty(2);
    }

    const InformSourceInput& in_;
    QByteArray formBase_, mesBase_, defWord_;
    std::vector<const TVXObjectModel*> labels_, fields_;
    // Shared by literals(), textBlock() and title(). An entry's position is its number in the
    // code, so entries must not be removed or sorted.
    QByteArrayList messages_;
    QByteArray out_;
    bool warning_ = false;
};

} // namespace

InformSource GenerateInformSource(const InformSourceInput& input)
{
    return Generator(input).run();
}
