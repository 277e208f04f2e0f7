/*
 * Picks where the tool keeps its settings file and its other files, based on where the program
 * file lives. A writable folder outside the system prefixes keeps both beside the program.
 * Otherwise the settings go under the user's configuration folder and the files under the user's
 * data folder, each in a vel-service subfolder created here.
 */
#include "common/app_paths.h"

#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace vel {
namespace {

// As root every folder is writable, so an installed copy is also told by where it lives.
bool isSystemFolder(const QString& folder) {
    for (const char* prefix : {"/usr/", "/bin", "/sbin", "/opt/", "/snap/"}) {
        if (folder.startsWith(QLatin1String(prefix))) return true;
    }
    return false;
}

bool folderWritable(const QString& folder) {
    // access() checks the process's real user and group, and takes the path in the file-system
    // encoding.
    return ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
}

QString withSlash(QString path) {
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    return path;
}

}  // namespace

AppPaths chooseAppPaths(const QString& programFile,
                        const std::function<bool(const QString&)>& writable) {
    const QFileInfo program(programFile);
    const QString folder = program.absolutePath();
    const QString iniName = program.completeBaseName() + QStringLiteral(".INI");
    const bool canWrite = writable ? writable(folder) : folderWritable(folder);
    AppPaths paths;
    // The added slash lets a folder that is itself a prefix, such as /usr or /opt, match too.
    // /usr/bin becomes /usr/bin/ and counts as installed, while a writable /home/u/tools is
    // portable and gives /home/u/tools/vel-service.INI.
    paths.portable = canWrite && !isSystemFolder(withSlash(folder));
    if (paths.portable) {
        paths.fileRoot = withSlash(folder);
        paths.settingsFile = paths.fileRoot + iniName;
        return paths;
    }
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                           QStringLiteral("/vel-service/");
    paths.fileRoot = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                     QStringLiteral("/vel-service/");
    QDir().mkpath(config);
    QDir().mkpath(paths.fileRoot);
    paths.settingsFile = config + iniName;
    return paths;
}

}  // namespace vel
