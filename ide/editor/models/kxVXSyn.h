#pragma once
// TkxVXSyn: the highlighter of the system's sources, which mix KAL with Corvid
// assembly in line-oriented form (between "CODE"/"ASSEMBLE" and "ENDCODE") and
// in free form (between "CODEM"/"ASSEMBLEM" and "ENDCODE"/"!KAL").
//
// It holds the 19 attributes (colours, style and word list each; the index is
// the token kind the scanner returns) that every editor shares, and scans one
// line at a time. TkxVXScanner is the scanner alone, so that each editor can
// scan with its own state over the one shared set of attributes.
//
// Lines are bytes; every byte of code 32 or below is a blank, every other byte
// (above 127 included) belongs to a word. The scanner always advances, except
// for the one empty token that turns a line-oriented label field into a
// comment, which changes the range instead.

#include "kxUtils.h"

#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// The state carried from one line to the next.
enum TRangeState : int {
    rsKal = 0,     // KAL text
    rsComKal = 1,  // KAL comment opened by a lone "("
    rscasm1 = 2,   // line-oriented assembly, label field
    rscasm2 = 3,   // line-oriented assembly, opcode field
    rscasm3 = 4,   // line-oriented assembly, comment field
    rsAsm = 5,     // free-form assembly
    rsComAsm2 = 6, // free-form comment ended by a "*/" word (nothing enters it)
    rsComAsm1 = 7, // free-form comment between "(*" and "*)"
};

// Style bits of an attribute.
enum TFontStyle : int { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

class TkxVXSynAttribute {
public:
    explicit TkxVXSynAttribute(std::string name) : Name(std::move(name)) {}

    std::string Name;
    uint32_t Background = 0x80000005u; // clWindow
    uint32_t Foreground = 0x80000008u; // clWindowText
    int Style = 0;
    TSpeedStringList Words;

    // The word list, one word per line, each ended by CR LF.
    std::string Text() const { return Words.GetText(); }
    void SetText(std::string_view text) { Words.SetText(text); }
};

class TkxVXSyn;

class TkxVXScanner {
public:
    explicit TkxVXScanner(const TkxVXSyn& syn) : syn_(syn) {}

    // Starts a line (the range is the one the line starts in) and scans its first token.
    void SetLine(std::string_view text);
    void Next();
    bool GetEol() const { return eol_; }
    int GetRange() const { return range_; }
    void SetRange(int range) { range_ = range; }
    int GetTokenKind() const { return tokenKind_; }
    // From 0.
    int GetTokenPos() const { return static_cast<int>(tokenPos_); }
    int GetTokenLength() const { return static_cast<int>(run_ - tokenPos_); }
    std::string_view GetToken() const { return line_.substr(tokenPos_, run_ - tokenPos_); }

    // The kind of blanks and of the line end in a range.
    static int RangeKind(int range);

private:
    bool blankAt(size_t pos) const { return pos >= line_.size() || static_cast<unsigned char>(line_[pos]) <= 32; }
    size_t wordEnd(size_t pos) const;
    size_t blanksEnd(size_t pos) const;
    void scanWord();

    const TkxVXSyn& syn_;
    std::string_view line_;
    size_t run_ = 0;
    size_t tokenPos_ = 0;
    int tokenKind_ = 7;
    bool eol_ = false;
    int range_ = rsKal;
};

class TkxVXSyn {
public:
    static constexpr int AttribCount = 19;
    // Attribute indexes (also token kinds).
    enum : int {
        AsmKey = 0, AsmTxt, AsmComment, cAsmKey, cAsmTxt, cAsmComment, KalKey, KalTxt, KalComment,
        KalString, KalKey1, KalKey9 = KalKey1 + 8
    };

    TkxVXSyn();
    TkxVXSyn(const TkxVXSyn&) = delete;
    TkxVXSyn& operator=(const TkxVXSyn&) = delete;

    // Colours and style of all attributes, not their word lists.
    void Assign(const TkxVXSyn& other);
    static std::string GetLanguageName() { return "VX27"; }
    static std::string DefaultFilter() { return "VX27 files (*.s,*.sou,*.a,*.vx)|*.S;*.SOU;*.A;*.VX"; }
    int GetAttribCount() const { return AttribCount; }
    // nullptr out of range.
    TkxVXSynAttribute* GetAttribute(int index)
    {
        return index >= 0 && index < AttribCount ? attributes_[static_cast<size_t>(index)].get() : nullptr;
    }
    const TkxVXSynAttribute* GetAttribute(int index) const
    {
        return index >= 0 && index < AttribCount ? attributes_[static_cast<size_t>(index)].get() : nullptr;
    }
    const TSpeedStringList& OperandLess() const { return operandLess_; }

    // The scanner of this instance (the editors use scanners of their own).
    void SetLine(std::string_view text, int lineNumber);
    void Next() { scanner_.Next(); }
    bool GetEol() const { return scanner_.GetEol(); }
    int GetRange() const { return scanner_.GetRange(); }
    void SetRange(int range) { scanner_.SetRange(range); }
    void ResetRange() { scanner_.SetRange(BaseRange); }
    std::string_view GetToken() const { return scanner_.GetToken(); }
    int GetTokenKind() const { return scanner_.GetTokenKind(); }
    int GetTokenPos() const { return scanner_.GetTokenPos(); }
    TkxVXSynAttribute* GetTokenAttribute() { return GetAttribute(GetTokenKind()); }

    // Attributes from the settings below key, one key per attribute named after
    // it; each value found replaces the attribute's ("Text" the whole list).
    // False, and nothing changed, when no attribute is stored there.
    bool LoadFromRegistry(const QString& key);
    void SaveToRegistry(const QString& key) const;

    int BaseRange = rsKal;

private:
    std::array<std::unique_ptr<TkxVXSynAttribute>, AttribCount> attributes_;
    TSpeedStringList operandLess_;
    TkxVXScanner scanner_{*this};
};

// The one highlighter of the program, shared by every editor.
TkxVXSyn& kxVXSyn1();
