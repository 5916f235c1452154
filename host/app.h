#pragma once

namespace tessary {

// run()
//
// Creates the host's state, picks the initial document from the command
// line, assembles the application on the webview shell and runs its event
// loop until the window has gone. When the application cannot be built it
// ends the process with a fatal error and a non-zero status.
void run();

}  // namespace tessary
