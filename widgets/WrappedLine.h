#pragma once
// A line of text that wraps at its width and is as tall as its text then
// needs, so that the window around it makes room to show all of it (a
// build's outcome, a command's note in a status bar).

#include <QLabel>

class TWrappedLine : public QLabel {
public:
    // What becomes of the room a longer text took once a shorter one follows.
    enum class Room {
        GivenBack,  // the window shrinks again (a small window that grew for the text)
        Kept,       // the window keeps its size; the rest of it takes the room back
    };

    explicit TWrappedLine(QWidget* parent = nullptr, Room room = Room::Kept);

    // Takes the height the text needs at the line's width now (after a new text).
    void fit();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    Room room_;
};
