#pragma once

class QIcon;
class QStringList;

namespace AppStart {

// The whole life of the program: answers --help and --version without a
// display, then builds the application and the main window and runs the
// event loop. Returns the process exit code.
int run(int &argc, char **argv);

// Start-up once the application object exists, as run() does it before it
// builds the window: the command line (Qt's own options taken out) over the
// station's defaults becomes AppOptions::current(), with logging and the
// window icon. Returns -1 to go on to the window, else the exit code.
int configure(const QStringList &arguments);

// Product names, used by the settings store and the data folders. Set before
// any application object exists, so --help and --version can use them too.
void setProductNames();

// Names the time zone file in TZ when TZ is unset, before any thread starts.
// Qt's virtual CAN bus stamps every frame with the local time; with TZ unset
// glibc looks at /etc/localtime again for each one, about 6 % of a core at a
// saturated bus. Naming the file once keeps the zone and the cost away.
void nameTimeZoneOnce();

// The window icon: the installed theme icon when there is one, else the
// image in the resources.
QIcon windowIcon();

} // namespace AppStart
