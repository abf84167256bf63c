#pragma once
// One QApplication for a widget test program (offscreen platform), made before
// the first test runs, and a settings store in a temporary directory per test.

#include "Settings.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

class QtTestApp : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "stepwell-test";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};

// Include in exactly one source of a test program.
#define STEPWELL_QT_TEST_APP \
    static ::testing::Environment* const stepwellQtTestApp = ::testing::AddGlobalTestEnvironment(new QtTestApp)

// Points the settings store at a fresh temporary directory for the test's lifetime.
class TemporarySettings {
public:
    TemporarySettings() { Settings::useStoreDirectory(dir_.path()); }
    ~TemporarySettings() { Settings::useUserStore(); }
    QString path() const { return dir_.path(); }
    // Starts again from the file on disk, as a new program run would.
    void reopen() const
    {
        Settings::sync();
        Settings::useStoreDirectory(dir_.path());
    }

private:
    QTemporaryDir dir_;
};
