#pragma once
// A build links against a copy of the firmware's entry list (SUPROM28.a in
// the project directory) and writes its listing (SUPROM28.lr): the firmware's
// names and addresses, but none of their sources. A project's listings name
// that one, so after a build the firmware's names would lead nowhere. Where
// the copy is the firmware's entry list unchanged, the firmware's own listing
// (the same entries, with their sources) is loaded in its place.

#include <QString>
#include <QStringList>

// The symbol-load options with every port listing (-V port file) that is a
// build's listing of the firmware's unchanged entry list replaced by
// firmwareListing. Relative names resolve against the current directory.
QStringList WithFirmwareSources(const QStringList& options, const QString& firmwareListing);
