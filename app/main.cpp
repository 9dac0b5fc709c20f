/*
 * Hands the command line to AppStart::run and returns its exit code.
 */
#include "appstart.h"

int main(int argc, char *argv[])
{
    return AppStart::run(argc, argv);
}
