/*
 * Makes Russian the default locale and loads Qt's own qtbase and qtmultimedia translations from
 * Qt's translations folder. The application owns each loaded translator; a translator whose file
 * fails to load is deleted.
 */
#include "shell/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace vel::shell {

bool installRussianQtTranslations(QCoreApplication& app) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    // The default locale changes even if no translation file is found.
    QLocale::setDefault(russian);
    bool any = false;
    for (const char* name : {"qtbase", "qtmultimedia"}) {
        auto* t = new QTranslator(&app);
        if (t->load(russian, QString::fromLatin1(name), QStringLiteral("_"), folder)) {
            QCoreApplication::installTranslator(t);
            any = true;
        } else {
            delete t;
        }
    }
    return any;
}

}  // namespace vel::shell
