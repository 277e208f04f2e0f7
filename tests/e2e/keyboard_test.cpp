// Every window of the tool by keyboard alone and as a screen reader sees it: Tab reaches every
// control and comes back round (no control keeps it), and every focusable control has a name,
// a button's being the caption it shows now.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "shell/application.h"
#include "shell/main_window.h"
#include "tests/e2e/top_level.h"
#include "tests/support/fakes.h"
#include "tests/support/qt_try.h"

namespace vel::shell {
namespace {

using test::topLevel;

// What Tab can land on in `window` now: shown, enabled, taking focus by Tab.
QList<QWidget*> tabStops(QWidget* window) {
    QList<QWidget*> stops;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->window() != window || !w->isVisible() || !w->isEnabled()) continue;
        if (!(w->focusPolicy() & Qt::TabFocus) || w->focusProxy()) continue;
        stops << w;
    }
    return stops;
}

QString describe(const QWidget* w) {
    return QStringLiteral("%1 (%2)").arg(w->objectName(), w->metaObject()->className());
}

QString accessibleName(QWidget* w) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name) : QString();
}

// Every widget a screen reader can reach from `window` through the accessibility tree.
QSet<QWidget*> accessibleTree(QWidget* window) {
    QSet<QWidget*> found;
    QList<QAccessibleInterface*> todo{QAccessible::queryAccessibleInterface(window)};
    while (!todo.isEmpty()) {
        QAccessibleInterface* a = todo.takeLast();
        if (!a || !a->isValid()) continue;
        if (auto* w = qobject_cast<QWidget*>(a->object())) {
            if (found.contains(w)) continue;
            found.insert(w);
        }
        for (int i = 0; i < a->childCount(); ++i) todo << a->child(i);
    }
    return found;
}

struct KeyboardTest : ::testing::Test {
    QTemporaryDir dir;
    test::FakePrompts prompts;
    std::unique_ptr<Application> app;

    void SetUp() override {
        app = std::make_unique<Application>(
            StartOptions{true, dir.filePath("vel-service"), &prompts});
        auto* connect = app->mainWindow().findChild<QPushButton*>("sBitBtn10");
        connect->click();
        VEL_TRY_COMPARE(connect->text(), QString("Отключиться"), 12000);
    }

    // Presses Tab until the focus comes back to where it started; every stop on the way.
    QList<QWidget*> walk(QWidget* window) {
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window)) << describe(window).toStdString();
        if (!QApplication::focusWidget() || QApplication::focusWidget()->window() != window) {
            const QList<QWidget*> stops = tabStops(window);
            if (!stops.isEmpty()) stops.front()->setFocus(Qt::TabFocusReason);
        }
        QWidget* start = QApplication::focusWidget();
        QList<QWidget*> seen;
        if (!start) return seen;
        seen << start;
        for (int i = 0; i < 300; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* now = QApplication::focusWidget();
            if (!now || now == start) return seen;
            if (seen.contains(now)) {
                ADD_FAILURE() << "Tab goes round without " << describe(start).toStdString()
                              << ", stuck at " << describe(now).toStdString();
                return seen;
            }
            seen << now;
        }
        ADD_FAILURE() << "Tab never came back";
        return seen;
    }

    void checkWindow(QWidget* window) {
        SCOPED_TRACE(describe(window).toStdString());
        const QList<QWidget*> seen = walk(window);
        for (QWidget* stop : tabStops(window)) {
            EXPECT_TRUE(seen.contains(stop))
                << "Tab never reaches " << describe(stop).toStdString();
        }
        const QSet<QWidget*> tree = accessibleTree(window);
        for (QWidget* stop : tabStops(window)) {
            EXPECT_TRUE(tree.contains(stop))
                << "not in the accessibility tree: " << describe(stop).toStdString();
        }
        QHash<QString, QWidget*> named;
        for (QWidget* w : seen) {
            // Twins (the crane's and the device's serial) must say which is which.
            const QString key = accessibleName(w).trimmed();
            if (!key.isEmpty() && named.contains(key)) {
                ADD_FAILURE() << describe(w).toStdString() << " and "
                              << describe(named.value(key)).toStdString() << " both read \""
                              << key.toStdString() << "\"";
            }
            named.insert(key, w);
            EXPECT_TRUE(w->isVisible())
                << "focus on a hidden control " << describe(w).toStdString();
            const QString name = accessibleName(w);
            EXPECT_FALSE(name.trimmed().isEmpty()) << "no name: " << describe(w).toStdString();
            // A button is read as what it shows now (a name may say more around it); a one-sign
            // caption such as "X" is an icon and gets a name of its own.
            if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->text().trimmed().size() > 1) {
                QString caption = b->text();
                caption.remove(QLatin1Char('&')).remove(QChar(0x2026));
                EXPECT_TRUE(name.contains(caption.trimmed()))
                    << describe(w).toStdString() << " reads \"" << name.toStdString()
                    << "\" but shows \"" << b->text().toStdString() << "\"";
            }
        }
    }
};

TEST_F(KeyboardTest, TheMainWindowAndItsSettingsPanel) {
    MainWindow& main = app->mainWindow();
    checkWindow(&main);
    // Open, the panel is all there is: nothing behind it takes the focus, Escape closes it.
    main.findChild<QToolButton*>("bOptions")->click();
    checkWindow(&main);
    for (QWidget* w : walk(&main)) {
        EXPECT_FALSE(w->objectName() == QLatin1String("sBitBtn10"))
            << "the connect button behind the panel";
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(main.findChild<QWidget*>("sPanel0")->isVisible());
    EXPECT_EQ(main.findChild<QPushButton*>("sBitBtn10")->text().toStdString(),
              "Подключиться к ВЕЛ");
}

TEST_F(KeyboardTest, EveryDeviceWindow) {
    MainWindow& main = app->mainWindow();
    struct Case {
        const char* button;
        const char* window;
    };
    const Case cases[] = {
        {"sBitBtn12", "TForm9"},
        {"sBitBtn5", "TfTablo"},
        {"sBitBtn13", "TForm10"},
        {"sBitBtn3", "TFormNormir"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        main.findChild<QPushButton*>(c.button)->click();
        QWidget* window = topLevel(c.window);
        ASSERT_NE(window, nullptr);
        VEL_TRY_VERIFY(window->isVisible(), 5000);
        QTest::qWait(300);
        checkWindow(window);
        window->close();
        VEL_TRY_VERIFY(!window->isVisible(), 5000);
        // The normalization window's close locks the buttons for a while and disconnects.
        if (QLatin1String(c.window) == QLatin1String("TFormNormir")) break;
    }
    QWidget* log = topLevel("TForm11");
    ASSERT_NE(log, nullptr);
    log->show();
    checkWindow(log);
}

}  // namespace
}  // namespace vel::shell
