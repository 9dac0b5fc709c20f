#pragma once

class QIcon;

namespace AppStart {

// The whole life of the program: answers --help and --version without a
// display, then builds the application and the main window and runs the
// event loop. Returns the process exit code.
int run(int &argc, char **argv);

// Product names, used by the settings store and the data folders. Set before
// any application object exists, so --help and --version can use them too.
void setProductNames();

// The window icon: the installed theme icon when there is one, else the
// image in the resources.
QIcon windowIcon();

} // namespace AppStart
