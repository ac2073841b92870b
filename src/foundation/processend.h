#pragma once
// The one way the client ends itself (closed main window, refused sign-in, expired token): it leaves the
// event loop with `code`, so main's normal shut-down runs (workers are waited for). Tests replace it.

#include <functional>

void endProcess(int code);
// An empty handler restores the default.
void setProcessEndHandler(std::function<void(int)> handler);
