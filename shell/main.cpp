#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <QWidget>
#include <cstdio>
#include <exception>

#include "shell/application.h"
#include "shell/orderly_quit.h"
#include "shell/signals.h"
#include "shell/translations.h"

namespace {

QtMessageHandler g_defaultHandler = nullptr;

// Without an audio device Qt Multimedia and the alarm player each complain; the user hears about
// it once.
void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const bool aboutSound = qstrcmp(context.category, "vel.sound") == 0 ||
                            message.startsWith(QLatin1String("PulseAudioService:")) ||
                            message.startsWith(QLatin1String("No audio device detected"));
    if (aboutSound && type == QtWarningMsg) {
        static bool told = false;
        if (!told) {
            told = true;
            std::fprintf(stderr,
                         "vel-service: no usable audio device; the board's alarm is silent\n");
        }
        return;
    }
    if (g_defaultHandler) {
        g_defaultHandler(type, context, message);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(message));
    }
}

}  // namespace

int main(int argc, char** argv) {
    // While TZ is unset glibc looks at /etc/localtime again on every local time; polls stamp one
    // every few milliseconds.
    if (!qEnvironmentVariableIsSet("TZ")) qputenv("TZ", ":/etc/localtime");
    g_defaultHandler = qInstallMessageHandler(messageHandler);
    QApplication app(argc, argv);
    vel::shell::installSignalHandling(app, vel::shell::orderlyQuit);
    if (!vel::shell::installRussianQtTranslations(app)) {
        std::fprintf(stderr,
                     "vel-service: Qt's Russian translations not found; standard dialogs "
                     "stay in English\n");
    }
    QApplication::setApplicationName(QStringLiteral("ВЕЛ-1.2WiFi"));
    QApplication::setApplicationVersion(QStringLiteral("1.2"));
    // Ties the windows to the menu entry and its icon (Wayland app id, the X11 desktop-file hint).
    QGuiApplication::setDesktopFileName(QStringLiteral("ru.velservice.VelService"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Сервисная программа для ограничителей грузоподъёмности ВЕЛ."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({QStringLiteral("demo"),
                      QStringLiteral("Запустить имитатор прибора на свободном порту 127.0.0.1 и "
                                     "работать с ним в этом сеансе; сохранённый адрес прибора "
                                     "не меняется.")});
    parser.process(app);

    try {
        vel::shell::Application tool(
            {parser.isSet(QStringLiteral("demo")), QApplication::applicationFilePath()});
        // A termination signal while a message box held the start: the run ends here.
        if (vel::shell::quitWasRequested()) return 0;
        return app.exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QApplication::applicationName(),
                              QString::fromLocal8Bit(e.what()));
        return 1;
    }
}
