#pragma once
// The program's version, from the version numbers that the build writes into
// a generated header, and the label that shows a text followed by it.

#include <QLabel>
#include <optional>

struct VersionNumbers {
    int major;
    int minor;
    int build;
};

// The numbers of this program.
std::optional<VersionNumbers> ProgramVersion();
// "Version %d SubVer. %d Build %d", or "-.-.-.-" without version numbers.
QString FormatVersionString(const std::optional<VersionNumbers>& version);
void GetVersionString(QString& s);
QString GetVersionString();

class TVersionLabel : public QLabel {
    Q_OBJECT
public:
    explicit TVersionLabel(QWidget* parent = nullptr);
    // Caption reads back the text given; the label shows it followed by the version.
    QString Caption() const { return caption_; }
    void setCaption(const QString& text);

private:
    QString caption_;
};
