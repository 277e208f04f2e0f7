#pragma once

#include <QElapsedTimer>
#include <QTest>
#include <functional>

namespace vel::test {

// Lets events run until `done` holds or `ms` pass, and says which. For gtest: Qt's QTRY_ and
// QVERIFY macros only `return` from the test when they fail, so the test passes unchecked.
inline bool waitUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QTest::qWait(10);
    }
    return true;
}

}  // namespace vel::test
