// A library loaded from the program directory at its first use: present, its
// functions answer; missing, the program is told which library it is and goes
// on (it does not end). One in the current directory is never taken.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct ProbeRun {
    int exitCode = -1;
    bool crashed = true;
    QByteArray output;
};

ProbeRun runProbe(const QString& program, const QString& workingDirectory = {})
{
    QProcess probe;
    if (!workingDirectory.isEmpty())
        probe.setWorkingDirectory(workingDirectory);
    probe.start(program, {});
    ProbeRun run;
    if (!probe.waitForFinished(60000))
        return run;
    run.crashed = probe.exitStatus() == QProcess::CrashExit;
    run.exitCode = probe.exitCode();
    run.output = probe.readAllStandardOutput();
    return run;
}

TEST(LazyLink, APresentLibraryAnswersAndAMissingOneIsNamedWithoutEndingTheProgram)
{
    // Beside its library (the program directory) ...
    const ProbeRun present = runProbe(QStringLiteral(LAZY_PROBE));
    EXPECT_FALSE(present.crashed);
    EXPECT_EQ(present.exitCode, 0);
    EXPECT_EQ(present.output, QByteArray("answer 42\n"));

    // ... and alone in a directory of its own.
    QTemporaryDir alone;
    ASSERT_TRUE(alone.isValid());
    const QString copy = QDir(alone.path()).filePath(QStringLiteral("probe"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(LAZY_PROBE), copy));
    QFile(copy).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const ProbeRun missing = runProbe(copy);
    EXPECT_FALSE(missing.crashed);
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(missing.output.startsWith("refused: The library liblazyprobe.so can not be loaded: "))
        << missing.output.constData();

    // ... and alone, started from the directory that holds the library.
    const ProbeRun fromLibraryDir = runProbe(copy, QFileInfo(QStringLiteral(LAZY_PROBE)).absolutePath());
    EXPECT_FALSE(fromLibraryDir.crashed);
    EXPECT_EQ(fromLibraryDir.exitCode, 2);
    EXPECT_TRUE(fromLibraryDir.output.startsWith("refused: The library liblazyprobe.so can not be loaded: "))
        << fromLibraryDir.output.constData();
}

} // namespace
