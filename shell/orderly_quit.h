#pragma once

namespace vel::shell {

// What a termination signal does: the main window ("TForm1") closes the orderly way (service
// mode left, settings saved) and the run ends, even while a message box waits on the user
// (its own event loop ends too) and even before the main event loop has started.
void orderlyQuit();

// Whether orderlyQuit ran: the program checks it before it starts its event loop.
bool quitWasRequested();

}  // namespace vel::shell
