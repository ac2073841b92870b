#pragma once
// The client's whole run as its program runs it: what main() does, from the Qt attributes to the end of the
// process's last worker. A test program that runs the client as a user does calls it too, handing in what
// acts as the user.

#include <functional>

class MainWindow;

// `started`, when given, runs once the main window is built (and shown, when it is), before the event loop.
int runClient(int argc, char** argv, const std::function<void(MainWindow*)>& started = {});
