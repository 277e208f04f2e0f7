#pragma once

#include <QString>
#include <memory>

namespace vel {
class Prompts;
}

namespace vel::sim {
class SimulatedDevice;
}

namespace vel::archive {
class Archiver;
}

namespace vel::shell {

class MainWindow;

struct StartOptions {
    bool demo = false;
    QString programFile;  // the program file; the settings file and data folders sit beside it
    Prompts* prompts = nullptr;  // message boxes and dialogs; the real ones when not given
};

// Creates the tool's windows in their order, wires them together and shows the main window.
class Application {
  public:
    explicit Application(const StartOptions& options);
    ~Application();

    MainWindow& mainWindow();
    // The port of the built-in simulated device, 0 without --demo.
    quint16 demoPort() const;
    // The built-in simulated device, none without --demo.
    sim::SimulatedDevice* demoDevice();

  private:
    struct Parts;
    // The archiver, the history window and the archive settings, wired to the main window.
    void wireHistory(Prompts& prompts);
    // The archiver, started on first use: just after the main window has shown.
    archive::Archiver& archiver();
    std::unique_ptr<Parts> m_parts;
};

}  // namespace vel::shell
