/*
 * Holds the source generator to its exact output, since the text is compiled afterwards and one
 * wrong count or index would spoil the form. GenerateInformSource takes the title, the objects and
 * the user's code, and writes definitions, packed form data, handlers, the message list and the
 * designer records in that order. Texts are not written in place: they go into one numbered list,
 * and the code refers to them as a base plus a hex index. The later tests take the helpers one by
 * one: zero packing, string literals, indenting and header names.
 */
#include "InformSource.h"

#include "Errors.h"

#include <gtest/gtest.h>

namespace {

// Ends each item with CR LF, the last one too, as the generator does.
QByteArray lines(std::initializer_list<const char*> items)
{
    QByteArray out;
    for (const char* item : items)
        out += QByteArray(item) + "\r\n";
    return out;
}

// The time is a fixed text, so the output can be compared whole. "RECORDS" stands where the
// designer records go and must come out unchanged.
InformSourceInput baseInput()
{
    InformSourceInput in;
    in.title = "Title";
    in.designer = "Your Name";
    in.projectHeader = "prog.H";
    in.generatedAt = "10:00:00 17/12/2026";
    in.designerData = "RECORDS";
    return in;
}

// With no objects the data string has its least size, F6 hex or 246, and the fields start at
// offset 5. The title is then message 0 and the only one, hence DCCP 1, and no line for label
// messages is written. Without fields nothing can lack an init or reset value, so the flag stays
// false.
TEST(InformSource, EmptyDesign)
{
    const InformSource source = GenerateInformSource(baseInput());
    const QByteArray expected = lines({
        "( Inform Box File )",
        "( Inform Box Title Source Code )",
        "( Generated on 10:00:00 17/12/2026 by VX InformBox Generator )",
        "( Inform Box designer is :Your Name )",
        "",
        "INCLUDE Header.h       ( Include Standard KAL defs )",
        "INCLUDE informbox.h    ( Include Definitions )",
        "INCLUDE prog.H        ( Include project header )",
        "",
        "( Some definition for the fields and labels )",
        "",
        "",
        "( Local Definitions )",
        "",
        "NULLNAME  DoTitleInform",
        "::",
        "  ( Internal Graphical Datas )",
        "  ASSEMBLEM",
        "  STRING {",
        "    $(5)#F6 %Uncompressed string size",
        "    $(3)#0 % Y offset",
        "    $(2)#0 % Current Field",
        "    $(2)#0 % Number of labels",
        "    $(2)#0 % Number of fields",
        "    % Start of label definition",
        "    $(5)#5 % Offset to fields definition",
        "    % Start of Fields definition",
        "",
        "",
        "  }",
        "  !KAL",
        "  FLASHPTR IsUncompressDataString ( Uncompress the string )",
        "  ",
        "  ",
        "  ( now, ready to update the title )",
        "  ( String on the stack )",
        "  ASSEMBLEM $(5)DOBINT $(5)TitleMesBase+#0 !KAL FLASHPTR IfSetTitle",
        "  ",
        "  ",
        "  ( Inform Box Message Handler )",
        "  'DROPFALSE ( Inform Box Message Handler )",
        "",
        "",
        "  ( No Fields )",
        "  { }",
        "",
        "",
        "",
        "  FLASHPTR IfMain2",
        "",
        "",
        "; ( End of main inform box code )",
        "",
        "",
        "(",
        "% Add this before the Error Message Table ",
        "DCCP 1 TitleMesBase",
        ")",
        "",
        "( Add this in the LNK ARRY without the comments )",
        " ( Error Messages of the Message Box )",
        "*  \"Title\"",
        "",
        "",
        "( Internal Datas: Do not touch! ",
        "RECORDS",
        ")",
    });
    EXPECT_EQ(source.text.toStdString(), expected.toStdString());
    EXPECT_FALSE(source.missingInitOrReset);
}

// The data line is the label's GetData with its zeros packed. At 4, 12 the label stands in column
// 1 and row 3, so the plain digits are 1, 14000, 300, 10, 02600E1 and 48 zeros. The three zeros
// after 14 become 02 and the last 48 become 0F0F0F. Label texts come before the title in the
// message list: the label is 0, the title 1, and DCCP counts 2.
TEST(InformSource, OneLabelDataLineAndLengths)
{
    TVXObjectModel label(TVXKind::Label);
    label.placed = true;
    label.SetBounds(4, 12, 120, 24);
    label.SetName("L1");
    label.SetCaption("Name");
    InformSourceInput in = baseInput();
    in.objects = {&label};
    const QByteArray text = GenerateInformSource(in).text;
    EXPECT_TRUE(text.contains("DEFINE L1 BINT0\r\n"));
    EXPECT_TRUE(text.contains("    % Label L1 definition\r\n    $114023011012601E10F0F0F\r\n"));
    // 66 nibbles of label data: offset 66 + 5, size 66 + 246, in hex.
    EXPECT_TRUE(text.contains("    $(5)#47 % Offset to fields definition"));
    EXPECT_TRUE(text.contains("    $(5)#138 %Uncompressed string size"));
    EXPECT_TRUE(text.contains("  ASSEMBLEM $(5)DOBINT $(5)TitleMesBase+#0 $(5)DOBINT $(5)#1 !KAL FLASHPTR "
                              "IfSetAllLabelsMessages\r\n"));
    EXPECT_TRUE(text.contains("TitleMesBase+#1 !KAL FLASHPTR IfSetTitle"));
    EXPECT_TRUE(text.contains("DCCP 2 TitleMesBase\r\n"));
}

// Both help texts are "Help" and still get a number each, while equal string literals share one.
// That makes five messages: two helps, the title, "same" and "SAME", which differ by case. The
// blank in the title becomes an underscore wherever the title is part of a name. A handler of
// nothing but a line end counts as none, so field B gets 'DROPFALSE and no handler source.
TEST(InformSource, FieldsMessagesAndHandlers)
{
    TVXObjectModel a(TVXKind::Field), b(TVXKind::Field);
    a.SetName("A");
    b.SetName("B");
    a.Reset = a.Init = b.Reset = "\"same\"";
    b.Init = "\"SAME\"";
    b.MessageHandler = "\r\n";
    a.MessageHandler = "DROP FALSE\r\n";
    a.AllowedTypes = "0A";
    InformSourceInput in = baseInput();
    in.title = "My Form";
    in.nameless = true;
    in.objects = {&a, &b};
    const InformSource source = GenerateInformSource(in);
    const QByteArray& text = source.text;
    EXPECT_TRUE(text.contains("NAMELESS  DoMy_FormInform\r\n"));
    EXPECT_TRUE(text.contains("TitleMesBase") == false);
    // Help texts 0 and 1, the title 2, then "same" 3 shared, "SAME" 4 of its own.
    EXPECT_TRUE(text.contains("  ASSEMBLEM $(5)DOBINT $(5)My_FormMesBase+#3 !KAL ( Reset Value )\r\n"));
    EXPECT_EQ(text.count("My_FormMesBase+#3 !KAL"), 3);
    EXPECT_TRUE(text.contains("My_FormMesBase+#4 !KAL ( Init Value )"));
    EXPECT_TRUE(text.contains("  ' AHandler ( Message Handler )\r\n"));
    EXPECT_TRUE(text.contains("  'DROPFALSE ( Message Handler )\r\n"));
    EXPECT_TRUE(text.contains("  { IfObReal IfObUnit } ( Allowed Types )\r\n"));
    EXPECT_TRUE(text.contains("  IfFieldTypeText ( Field Type ) \r\n"));
    EXPECT_TRUE(text.contains("( Field A Message Handler )\r\nNAMELESS AHandler\r\nDROP FALSE\r\n"));
    EXPECT_FALSE(text.contains("( Field B Message Handler )"));
    EXPECT_TRUE(text.contains("  ASSEMBLEM $(5)DOBINT $(5)#8*#2 !KAL {}N\r\n"));
    EXPECT_TRUE(text.contains("DCCP 5 My_FormMesBase\r\n"));
    EXPECT_FALSE(source.missingInitOrReset);

    // An empty init value does not stop the generator: it still returns a source and only raises
    // the flag, which the caller has to look at.
    b.Init.clear();
    EXPECT_TRUE(GenerateInformSource(in).missingInitOrReset);
}

// The title is written between double quotes in the message list, so a quote inside it is refused.
// A closing parenthesis would end the comment that names the form, so there it is replaced by a
// square bracket.
TEST(InformSource, RefusesDoubleQuotesAndKeepsCommentsClosed)
{
    InformSourceInput in = baseInput();
    in.title = "Say \"hi\"";
    EXPECT_THROW(GenerateInformSource(in), EStepwell);
    in.title = "a) b";
    const QByteArray text = GenerateInformSource(in).text;
    EXPECT_TRUE(text.contains("( Inform Box a] b Source Code )"));
}

// A run of zeros becomes 0 and one hex digit for its length less one, so a pair covers at most 16:
// 17 zeros give 0F for sixteen and 00 for the last. A single zero grows to two digits.
TEST(InformSourceHelpers, CompressZeros)
{
    struct Case {
        int zeros;
        QByteArray expected;
    };
    for (const Case& c : std::vector<Case>{{1, "00"}, {15, "0E"}, {16, "0F"}, {17, "0F00"}, {48, "0F0F0F"}})
        EXPECT_EQ(CompressZeros("1" + QByteArray(c.zeros, '0') + "2"), "1" + c.expected + "2") << c.zeros;
}

// The list is filled as literals turn up and is kept between calls, so "cd" in the second call
// gets 2 after "ab" and "AB". A doubled quote becomes one quote and adds nothing to the list. A
// literal left open ends with the text, and a lone quote at the very end stays as it is.
TEST(InformSourceHelpers, StringLiterals)
{
    QByteArrayList list;
    EXPECT_EQ(ReplaceStringLiterals("\"\" x \"ab\" \"AB\" \"ab", list, "M"),
              "\" x ASSEMBLEM $(5)DOBINT $(5)M+#0 !KAL ASSEMBLEM $(5)DOBINT $(5)M+#1 !KAL "
              "ASSEMBLEM $(5)DOBINT $(5)M+#0 !KAL");
    // A literal that runs to the end of its line loses the CR; the line feed stays.
    EXPECT_EQ(ReplaceStringLiterals("\"cd\r\nX", list, "M"), "ASSEMBLEM $(5)DOBINT $(5)M+#2 !KAL\nX");
    EXPECT_EQ(ReplaceStringLiterals("end\"", list, "M"), "end\"");
    EXPECT_EQ(list, (QByteArrayList{"ab", "AB", "cd"}));
    // Three texts are in the list already, so twenty more fill 3 to 22 and the next is 23, which
    // is 17 in hex.
    for (int i = 0; i < 20; ++i)
        GetMessageIndex("m" + QByteArray::number(i), list, false);
    EXPECT_EQ(GetMessageIndex("new", list, false), "17") << "indexes are written in hex";
}

// CR LF, LF and CR alone each end a line on the way in and come out as CR LF. The last line gets
// an ending even if it had none, but an empty text stays empty. The header takes the project
// file's name with its extension replaced by .H, or with .H added if it has none.
TEST(InformSourceHelpers, IndentAndHeaderName)
{
    EXPECT_EQ(IndentText("a\r\nb\nc\rd", 2), "  a\r\n  b\r\n  c\r\n  d\r\n");
    EXPECT_EQ(IndentText("", 2), "");
    EXPECT_EQ(ProjectHeaderName("/home/u/proj/demo.prj"), "demo.H");
    EXPECT_EQ(ProjectHeaderName("/home/u/proj/demo"), "demo.H");
    // As the file system spells it, and one word for INCLUDE.
    EXPECT_EQ(ProjectHeaderName("/home/u/proj/my demo.vxp"), "\"my demo.H\"");
    EXPECT_EQ(ProjectHeaderName(QStringLiteral("/home/u/caf\u00E9.vxp")), QByteArray("caf\xC3\xA9.H"));
}

// The DEFINE lines come labels first, then fields, each kind in list order: the
// designer data keeps no more of the order, so a reloaded design writes them alike.
TEST(InformSource, DefineLinesGoByKindWhateverTheMix)
{
    // Labels and fields are numbered apart, each kind from BINT0, so L1 and F1 share a value.
    TVXObjectModel f1(TVXKind::Field), l1(TVXKind::Label), f2(TVXKind::Field), l2(TVXKind::Label);
    f1.SetName("F1");
    l1.SetName("L1");
    f2.SetName("F2");
    l2.SetName("L2");
    const QByteArray defines = "DEFINE L1 BINT0\r\nDEFINE L2 BINT1\r\nDEFINE F1 BINT0\r\nDEFINE F2 BINT1\r\n\r\n";
    // The three orders mix the kinds differently but keep F1 before F2 and L1 before L2, so all of
    // them must give the same block. The empty line at its end shows that no further DEFINE
    // follows.
    for (const std::vector<const TVXObjectModel*>& order :
         {std::vector<const TVXObjectModel*>{&f1, &l1, &f2, &l2}, {&l1, &l2, &f1, &f2}, {&f1, &f2, &l1, &l2}}) {
        InformSourceInput in = baseInput();
        in.objects = order;
        const QByteArray text = GenerateInformSource(in).text;
        EXPECT_TRUE(text.contains("( Some definition for the fields and labels )\r\n" + defines))
            << text.left(text.indexOf("NULLNAME")).toStdString();
    }
}

} // namespace
