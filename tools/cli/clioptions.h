#pragma once

#include "clirequest.h"

#include <QString>
#include <QStringList>

namespace CliOptions {

enum class Outcome { Run, Help, Version, Usage };

// Reads the command line into `request`. Help and Version leave the text to
// print in `text`; Usage leaves the problem there. Nothing is opened here,
// except the firmware file of `flash`, which is read whole.
Outcome parse(const QStringList &arguments, CliRequest *request, QString *text);

} // namespace CliOptions
