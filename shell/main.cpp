#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <exception>

#include "shell/application.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ВЕЛ-1.2WiFi"));
    QApplication::setApplicationVersion(QStringLiteral("1.2"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Service tool for the VEL family of crane load limiters."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({QStringLiteral("demo"),
                      QStringLiteral("Start a simulated device on a free loopback port and use it "
                                     "for this run; the saved device address is kept.")});
    parser.process(app);

    try {
        vel::shell::Application tool(
            {parser.isSet(QStringLiteral("demo")), QApplication::applicationFilePath()});
        return app.exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QApplication::applicationName(),
                              QString::fromLocal8Bit(e.what()));
        return 1;
    }
}
