#pragma once

#include <QString>
#include <memory>

namespace vel::shell {

struct StartOptions {
    bool demo = false;
    QString programFile;  // the program file; the settings file and data folders sit beside it
};

// Creates the tool's windows in their order, wires them together and shows the main window.
class Application {
  public:
    explicit Application(const StartOptions& options);
    ~Application();

  private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

}  // namespace vel::shell
