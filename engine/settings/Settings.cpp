/*
 * Keeps one ini-backed QSettings for the whole process, opened on first use and swapped when the
 * store is redirected. A SettingsKey holds only its normalised group: each read or write builds
 * the full name and fetches the current store at that moment, so existing keys follow a redirect.
 * Typed reads go through readString and typed writes through writeString, which keeps the stored
 * form plain text.
 */
#include "Settings.h"

#include "Errors.h"

#include <QDir>
#include <QSettings>
#include <memory>

namespace {

std::unique_ptr<QSettings>& storeSlot()
{
    static std::unique_ptr<QSettings> store;
    return store;
}

QSettings& store()
{
    auto& slot = storeSlot();
    if (!slot)
        slot = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                           QStringLiteral("debugger"), QStringLiteral("debugger"));
    return *slot;
}

void replaceStore(std::unique_ptr<QSettings> next)
{
    // The old store is synced before it is destroyed, and references obtained from store() dangle
    // afterwards. A null next leaves the slot empty, so the following store() call opens the user
    // store.
    auto& slot = storeSlot();
    if (slot)
        slot->sync();
    slot = std::move(next);
}

} // namespace

namespace Settings {

QString normalisedName(const QString& name)
{
    QString result = name.toLower();
    result.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // One pass can leave a pair behind: "a///b" becomes "a//b" and only the second pass gives
    // "a/b".
    while (result.contains(QLatin1String("//")))
        result.replace(QLatin1String("//"), QLatin1String("/"));
    while (result.startsWith(QLatin1Char('/')))
        result.remove(0, 1);
    while (result.endsWith(QLatin1Char('/')))
        result.chop(1);
    return result;
}

void useUserStore()
{
    replaceStore(nullptr);
}

void useStoreFile(const QString& iniFile)
{
    replaceStore(std::make_unique<QSettings>(iniFile, QSettings::IniFormat));
}

void useStoreDirectory(const QString& directory)
{
    useStoreFile(QDir(directory).filePath(QStringLiteral("debugger.ini")));
}

QString storeFileName()
{
    return store().fileName();
}

void sync()
{
    QSettings& settings = store();
    settings.sync();
    if (settings.status() == QSettings::AccessError)
        throw EStepwell(QStringLiteral("Cannot write the settings to ") + settings.fileName());
}

} // namespace Settings

SettingsKey::SettingsKey(const QString& path) : group_(Settings::normalisedName(path)) {}

QString SettingsKey::fullName(const QString& name) const
{
    const QString value = Settings::normalisedName(name);
    // Group "FMainForm" and name "Left" give "fmainform/left"; at the root there is no leading
    // slash.
    return group_.isEmpty() ? value : group_ + QLatin1Char('/') + value;
}

bool SettingsKey::valueExists(const QString& name) const
{
    return store().contains(fullName(name));
}

QString SettingsKey::readString(const QString& name, const QString& defaultValue) const
{
    // Only a missing value gives the default; a stored empty text is returned as empty.
    const QVariant value = store().value(fullName(name));
    if (!value.isValid())
        return defaultValue;
    // The ini reader turns an unquoted text with commas into a list.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1String(", "));
    return value.toString();
}

int SettingsKey::readInteger(const QString& name, int defaultValue) const
{
    bool ok = false;
    // A missing value arrives as a null string, fails the conversion and so gives the default, as
    // "12px" does; " 12 " reads as 12.
    const int value = readString(name, QString()).trimmed().toInt(&ok, 10);
    return ok ? value : defaultValue;
}

int SettingsKey::readInteger(const QString& name, int defaultValue, int lowest, int highest) const
{
    // An outlying number is replaced, not clamped: 100 in [6, 72] gives defaultValue, which is
    // itself not checked against the range.
    const int value = readInteger(name, defaultValue);
    return value >= lowest && value <= highest ? value : defaultValue;
}

bool SettingsKey::readBool(const QString& name, bool defaultValue) const
{
    const QString text = readString(name, QString()).trimmed();
    if (text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("0"))
        return false;
    // Older stores may hold other numbers or the words true/false.
    bool ok = false;
    // Any non-zero number counts as true, so "-1" and "2" do; "yes" falls through to the default.
    const int number = text.toInt(&ok, 10);
    if (ok)
        return number != 0;
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    return defaultValue;
}

void SettingsKey::writeString(const QString& name, const QString& value)
{
    store().setValue(fullName(name), value);
}

void SettingsKey::writeInteger(const QString& name, int value)
{
    writeString(name, QString::number(value));
}

void SettingsKey::writeBool(const QString& name, bool value)
{
    writeString(name, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void SettingsKey::deleteValue(const QString& name)
{
    store().remove(fullName(name));
}
