#pragma once
// Whole-file reads and writes for tests that prepare inputs and check outputs on disk.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace testfiles {

// The file's bytes, or empty when it cannot be read.
inline QByteArray readFile(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeFile(const QString& name, const QByteArray& data)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// Copies the files of a directory (a sample project) into another; answers
// `result` inside the target.
// A sample's own files (its project and sources), without what a build run
// by hand in the program directory left beside them.
inline QStringList sampleFiles(const QDir& sample)
{
    return sample.entryList({QStringLiteral("*.s"), QStringLiteral("*.vxp")}, QDir::Files);
}

inline QString copyFiles(const QString& from, const QString& to, const QString& result)
{
    const QDir source(from);
    for (const QString& name : sampleFiles(source))
        EXPECT_TRUE(QFile::copy(source.filePath(name), to + QLatin1Char('/') + name)) << name.toStdString();
    return to + QLatin1Char('/') + result;
}

// For its lifetime, temporary files and directories of this process and of
// the processes it starts go into a directory of its own, removed at its end:
// a death test's child ends without removing what its fixture made.
class TemporaryDirectoryForChildren {
public:
    TemporaryDirectoryForChildren() : before_(qgetenv("TMPDIR")), had_(qEnvironmentVariableIsSet("TMPDIR"))
    {
        EXPECT_TRUE(dir_.isValid());
        qputenv("TMPDIR", QFile::encodeName(dir_.path()));
    }
    ~TemporaryDirectoryForChildren()
    {
        if (had_)
            qputenv("TMPDIR", before_);
        else
            qunsetenv("TMPDIR");
    }
    QString path() const { return dir_.path(); }
    TemporaryDirectoryForChildren(const TemporaryDirectoryForChildren&) = delete;
    TemporaryDirectoryForChildren& operator=(const TemporaryDirectoryForChildren&) = delete;

private:
    QByteArray before_;
    bool had_;
    QTemporaryDir dir_;
};

} // namespace testfiles
