// Entry of OrvexLink. On a machine without any display, or whose display cannot be reached (a cron
// job or an SSH session that inherited DISPLAY), Qt runs on its "offscreen" platform, so a
// headless conversion on a server never waits for a window nobody can see, nor aborts.
#include "app/modAppWrapper.h"

int main(int argc, char **argv) { return modAppWrapper::Run(argc, argv); }
