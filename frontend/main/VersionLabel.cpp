/*
 * Turns the build's version numbers into text and shows it after a caption in a label.
 */
#include "VersionLabel.h"

#include "stepwell_version.h"

std::optional<VersionNumbers> ProgramVersion()
{
    return VersionNumbers{STEPWELL_VERSION_MAJOR, STEPWELL_VERSION_MINOR, STEPWELL_VERSION_BUILD};
}

QString FormatVersionString(const std::optional<VersionNumbers>& version)
{
    if (!version)
        return QStringLiteral("-.-.-.-");
    // Only the low 16 bits of each number are shown: 65537 reads as 1.
    return QStringLiteral("Version %1 SubVer. %2 Build %3")
        .arg(version->major & 0xFFFF)
        .arg(version->minor & 0xFFFF)
        .arg(version->build & 0xFFFF);
}

void GetVersionString(QString& s)
{
    s = FormatVersionString(ProgramVersion());
}

QString GetVersionString()
{
    QString s;
    GetVersionString(s);
    return s;
}

TVersionLabel::TVersionLabel(QWidget* parent) : QLabel(parent)
{
    // Even an empty caption makes the label show the version from the start.
    setCaption(QString());
}

void TVersionLabel::setCaption(const QString& text)
{
    caption_ = text;
    setText(text + GetVersionString());
}
