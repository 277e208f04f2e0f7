#include "shell/signals.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

#include "common/whole_file.h"
#include "tests/support/qt_try.h"

namespace vel::shell {
namespace {

int g_quits = 0;
void countQuit() {
    ++g_quits;
}

// Under a file-size limit a save must fail like any other failed save; the signal the kernel
// sends for it used to end the whole program, losing the settings and the log.
TEST(SignalHandling, AFileSizeLimitFailsTheWriteInsteadOfKillingTheProgram) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Configfile_1.zra");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_DFL);  // as a fresh process starts
        installSignalHandling(*QCoreApplication::instance(), countQuit);
        rlimit tiny{};
        getrlimit(RLIMIT_FSIZE, &tiny);
        tiny.rlim_cur = 100;
        setrlimit(RLIMIT_FSIZE, &tiny);
        const bool saved = writeWholeFile(path, QByteArray(2048, 'x')).ok();
        ::_exit(saved ? 3 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write past the limit was reported as saved";
}

TEST(SignalHandling, TerminationSignalsEndTheRunTheOrderlyWay) {
    installSignalHandling(*QCoreApplication::instance(), countQuit);
    g_quits = 0;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        const int before = g_quits;
        ::raise(sig);
        VEL_TRY_COMPARE(g_quits, before + 1, 5000);
    }
}

}  // namespace
}  // namespace vel::shell

#include <QMessageBox>
#include <QPushButton>

#include "shell/translations.h"

namespace vel::shell {
namespace {

// A Russian program asks "Да"/"Нет", and a question about a write defaults to "Нет".
TEST(RussianDialogs, StandardButtonsSpeakRussian) {
    ASSERT_TRUE(installRussianQtTranslations(*QCoreApplication::instance()))
        << "qtbase_ru.qm is missing (Debian package qt6-translations-l10n)";
    QMessageBox box(QMessageBox::Information, "Внимание!", "?", QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box.button(QMessageBox::Yes)->text().remove('&'), "Да");
    EXPECT_EQ(box.button(QMessageBox::No)->text().remove('&'), "Нет");
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Open"), "Открыть");
}

}  // namespace
}  // namespace vel::shell

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "shell/orderly_quit.h"

namespace vel::shell {
namespace {

// The real program, held at start by the error box about a settings file too big to read:
// SIGTERM ends it, and the user's file stays as it was.
TEST(SignalHandling, TheProgramEndsOnSigtermWhileItsFirstErrorBoxIsOpen) {
    const QString program = QCoreApplication::applicationDirPath() + "/vel-service";
    if (!QFileInfo::exists(program)) GTEST_SKIP() << "vel-service is not built in this tree";
    QTemporaryDir dir;
    // A portable copy: its settings file beside it.
    ASSERT_TRUE(QFile::copy(program, dir.filePath("vel-service")));
    QByteArray big = "[Main]\r\nHost=127.0.0.1\r\n";
    while (big.size() <= 1024 * 1024) big += "; a line of the user's own\r\n";
    {
        QFile ini(dir.filePath("vel-service.INI"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(big);
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(dir.filePath("vel-service"), {});
    ASSERT_TRUE(p.waitForStarted(5000));
    QTest::qWait(2000);  // up to the box
    ASSERT_EQ(p.state(), QProcess::Running) << p.readAllStandardError().toStdString();
    ASSERT_GT(p.processId(), 0);
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    const bool ended = p.waitForFinished(5000);
    if (!ended) ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
    EXPECT_TRUE(ended) << "still running after SIGTERM";
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    QFile ini(dir.filePath("vel-service.INI"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ini.readAll() == big);
}

}  // namespace
}  // namespace vel::shell
