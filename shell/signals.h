#pragma once

class QCoreApplication;

namespace vel::shell {

// A file-size limit makes a write fail with an error instead of ending the process, a closed
// socket never kills it, and a termination signal (SIGTERM, SIGINT, SIGHUP) ends the run the
// orderly way: `orderlyQuit` runs on the event loop (service mode left, settings saved).
void installSignalHandling(QCoreApplication& app, void (*orderlyQuit)());

}  // namespace vel::shell
