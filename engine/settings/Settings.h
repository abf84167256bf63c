#pragma once
// The user's settings store (window positions, editor options, ...), one
// QSettings store of the organisation "debugger". A SettingsKey names a key
// below the store's root, like "FMainForm" or "edition".
//
// Key and value names were case-insensitive in the original store, so every
// name is kept in one fixed spelling (lower case) whatever case the caller
// writes. Values are stored as text: integers in decimal, Booleans "0"/"1".
// A value that is missing or cannot be read as the asked type gives the
// caller's default, which is the current setting; so does a number outside
// the range the caller can use (a hand-edited or damaged file).
//
// Use from the UI thread.

#include <QString>
#include <QStringList>

class SettingsKey {
public:
    // Path below the store's root; "/" or "\" separate nested keys. Empty: the root.
    explicit SettingsKey(const QString& path = {});

    QString path() const { return group_; }

    bool valueExists(const QString& name) const;
    QString readString(const QString& name, const QString& defaultValue) const;
    int readInteger(const QString& name, int defaultValue) const;
    // The number when it lies in [lowest, highest], else defaultValue.
    int readInteger(const QString& name, int defaultValue, int lowest, int highest) const;
    bool readBool(const QString& name, bool defaultValue) const;

    void writeString(const QString& name, const QString& value);
    void writeInteger(const QString& name, int value);
    void writeBool(const QString& name, bool value);
    void deleteValue(const QString& name);

private:
    QString fullName(const QString& name) const;
    QString group_;
};

namespace Settings {
// The font sizes (points, or pixels of character height) that still show
// readable text: a stored size outside them is not taken.
constexpr int kSmallestFontSize = 6;
constexpr int kLargestFontSize = 72;
// The store used when nothing is redirected: the user's configuration
// directory, organisation "debugger".
void useUserStore();
// Points the store at one ini file (tests, portable runs). The file is
// created on the first write.
void useStoreFile(const QString& iniFile);
// Points the store at "debugger.ini" in the given directory.
void useStoreDirectory(const QString& directory);
// The file the store lives in.
QString storeFileName();
// Writes pending changes to disk; raises EStepwell when the store cannot be written.
void sync();
// The one spelling of a key or value name.
QString normalisedName(const QString& name);
} // namespace Settings
