#pragma once
// The objects of an input form as plain data: the title bar, labels and fields
// with their geometry (screen pixels on the 524 x 200 design area, four per
// calculator pixel), properties and picture. The designer's widgets show one
// model each; everything the calculator and the document need is computed here:
// the calculator data (GetData), the designer record (SaveRecord) and the
// record reader (FromRecord).

#include "VXGrob.h"

#include <QByteArray>
#include <QPoint>
#include <QRect>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

enum TVXFieldtype : uint8_t { VXFChoose = 0, VXFChecked = 1, VXFText = 2, VXFChooseEdit = 3 };

enum class TVXKind { Title, Label, Field };

// The design area the objects are kept inside once they are placed on it.
constexpr int32_t kDesignWidth = 524;
constexpr int32_t kDesignHeight = 200;
constexpr int32_t kMaxObjectHeight = 160;
// The calculator's screen, in its own pixels (four screen pixels each on the design area).
constexpr int32_t kScreenWidth = kDesignWidth / 4;
constexpr int32_t kScreenHeight = kDesignHeight / 4;

class TVXObjectModel {
public:
    // A new object with the defaults of its kind (a new label is 120 x 24,
    // a new field a 160 x 32 text field, the title 524 x 28 at the origin).
    explicit TVXObjectModel(TVXKind kind);

    TVXKind kind() const { return kind_; }
    bool isLabel() const { return kind_ != TVXKind::Field; } // the title is a label

    int32_t Left = 0, Top = 0, Width = 0, Height = 0;
    QByteArray Name;
    bool Visible2 = true;
    bool Modified = false;
    QByteArray Caption;
    // Field properties.
    TVXFieldtype Fieldtype = VXFChoose;
    QByteArray help, ChooseL, Reset, Init, ChooseD, AllowedTypes, MessageHandler, DecompObject;
    TVXGrob Grob;

    // Once placed on the design area, bounds are kept inside it.
    bool placed = false;

    // Applies the bounds by the rules of the object's kind; true when they changed.
    bool SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight);
    // Every character other than 0-9, A-Z and a-z becomes "_".
    void SetName(const QByteArray& value);
    void SetVisible2(bool value);
    // Redraws the picture with the text (the title marks nothing modified).
    void SetCaption(const QByteArray& text);
    // True when the type changed (the window then hears of the change).
    bool SetFieldtype(int value);
    // A field property, by reference, marking the object modified.
    void SetFieldText(QByteArray TVXObjectModel::*property, const QByteArray& value);

    // The object as the calculator shows it, from its place on the screen. A
    // label's text is drawn whole: one longer than the label's box runs on past
    // it to the screen's edge, as the calculator draws it (the box itself, sent
    // as the label's shape, stays as it is). Any other object: its picture.
    TVXGrob ScreenPicture() const;

    // The calculator data: one hex digit per nibble (nothing for the title).
    QByteArray GetData() const;
    // The designer record ("l..." or "f...").
    QByteArray SaveRecord() const;

    // Reads a record whose letter is at Pos - 1 ("l", "f", old "L", "F");
    // Pos (counted from 1) then points past it. Raises a clear error for a damaged record.
    static std::unique_ptr<TVXObjectModel> FromRecord(TVXKind kind, const QByteArray& record,
                                                      bool ReadName, int& Pos);

private:
    void applyBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight);
    void resized();
    QByteArray baseRecord() const;

    TVXKind kind_;
};

QByteArray SanitizeName(const QByteArray& value);

// Where a new object of the given size goes: the first place on the calculator
// grid, row by row below the title bar, that keeps a grid step away from every
// object in taken; just below the title bar when the area has no such place.
QPoint FreePlaceFor(int32_t width, int32_t height, const std::vector<QRect>& taken);

// Strict reader of a designer record's text from a file: anything but upper-case
// hex digits inside the record raises a clear "Damaged designer record" error.
QByteArray ReadRecordText(const QByteArray& record, int& Pos);
