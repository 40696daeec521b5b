// A polite request to end the process (SIGTERM, SIGINT, SIGHUP: the session
// ending, Ctrl+C, kill) carried out as the program's own exit would be, on
// the user-interface thread, instead of the process just vanishing.
#pragma once

#include <functional>

// `handler` runs on the user-interface thread at each such signal. Needs the
// application object; a later call replaces the handler.
void OnTerminationRequest(std::function<void()> handler);
