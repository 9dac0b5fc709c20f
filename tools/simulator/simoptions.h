#pragma once

#include "simulator.h"

#include <QString>
#include <QStringList>

// The simulator's command line.
namespace SimCommandLine {

enum class Result { Run, Help, ListModels, Error };

// `arguments` includes the program name first, as QCoreApplication gives it.
Result parse(const QStringList &arguments, SimOptions *options, QString *error);
QString helpText();

} // namespace SimCommandLine
