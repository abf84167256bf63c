#pragma once
// Project operations move into the project directory; this puts the previous
// current directory back when the operation ends, also by an exception.

#include <QDir>
#include <QString>

class CurrentDirKeeper {
public:
    CurrentDirKeeper() : dir_(QDir::currentPath()) {}
    ~CurrentDirKeeper() { QDir::setCurrent(dir_); }
    CurrentDirKeeper(const CurrentDirKeeper&) = delete;
    CurrentDirKeeper& operator=(const CurrentDirKeeper&) = delete;

private:
    QString dir_;
};
