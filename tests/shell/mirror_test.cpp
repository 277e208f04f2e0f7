/*
 * Checks that DiagnosticMirror forwards words over TCP to a local observer only while a
 * WindowProbe reports the observer's window. The fixture listens on a free localhost port and
 * gives that port and a FakeProbe to the mirror. Tests switch the probe's answer, accept the
 * mirror's connection and read what the peer received. The word that opens a connection is itself
 * dropped and the peer first hears "WiFiStart"; later words arrive back to back, with no
 * separator.
 */
#include "shell/mirror.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace vel::shell {
namespace {

// Answers every window query with `present` and keeps each title asked, so a test can show or hide
// the observer and see which window was looked for.
struct FakeProbe : WindowProbe {
    bool present = false;
    QStringList asked;
    bool exists(const QString& title) override {
        asked << title;
        return present;
    }
};

struct MirrorTest : ::testing::Test {
    QTcpServer observer;
    FakeProbe probe;
    std::unique_ptr<DiagnosticMirror> mirror;
    QTcpSocket* peer = nullptr;

    void SetUp() override {
        ASSERT_TRUE(observer.listen(QHostAddress::LocalHost, 0));
        mirror = std::make_unique<DiagnosticMirror>(probe, observer.serverPort());
    }
    bool acceptPeer() {
        // The mirror may already have connected during an earlier wait, so pending connections are
        // checked before blocking for up to 2 s.
        if (!observer.hasPendingConnections() && !observer.waitForNewConnection(2000)) return false;
        peer = observer.nextPendingConnection();
        return peer != nullptr;
    }
    // The wait runs the event loop so the mirror's writes reach the peer; an unaccepted peer
    // yields an empty array.
    QByteArray heard(int settleMs = 150) {
        QTest::qWait(settleMs);
        return peer ? peer->readAll() : QByteArray();
    }
};

TEST_F(MirrorTest, NoObserverWindowMeansNoConnectionAndEveryWordDropped) {
    mirror->send("WiFiChanging");
    mirror->send("Tablo");
    QTest::qWait(100);
    EXPECT_FALSE(observer.hasPendingConnections());
    EXPECT_FALSE(mirror->isActive());
    // Even with no window found, the probe was asked, and its first question names the title
    // "Rudovari".
    EXPECT_EQ(probe.asked.value(0), "Rudovari");
}

TEST_F(MirrorTest, FirstWordOnlyConnectsThenWiFiStartThenWordsRunTogether) {
    probe.present = true;
    mirror->send("WiFiChanging");  // lost: it only starts the connection
    ASSERT_TRUE(acceptPeer());
    EXPECT_EQ(heard(), "WiFiStart");
    mirror->send("WiFiServiceOn");
    mirror->send("WiFiReles");
    EXPECT_EQ(heard(), "WiFiServiceOnWiFiReles");
}

TEST_F(MirrorTest, ObserverGoneTheNextWordClosesTheConnection) {
    probe.present = true;
    mirror->send("Options");
    ASSERT_TRUE(acceptPeer());
    EXPECT_EQ(heard(), "WiFiStart");
    probe.present = false;
    QSignalSpy closed(peer, &QTcpSocket::disconnected);
    mirror->send("Tablo");
    EXPECT_FALSE(mirror->isActive());
    // The close is seen by the peer's disconnected signal, and nothing of "Tablo" reached it
    // before the close.
    EXPECT_TRUE(closed.wait(2000));
    EXPECT_EQ(peer->readAll(), "");
}

TEST_F(MirrorTest, RefusedConnectionDoesNotStickTheNextWordTriesAgain) {
    const quint16 port = observer.serverPort();
    observer.close();
    probe.present = true;
    // The connect fails, and isActive must drop back to false. After the port reopens, the next
    // word connects again, and the peer again hears "WiFiStart" rather than "Tablo".
    mirror->send("WiFiStart");  // refused: nothing listens yet
    QTest::qWait(200);
    EXPECT_FALSE(mirror->isActive());
    ASSERT_TRUE(observer.listen(QHostAddress::LocalHost, port));
    mirror->send("Tablo");
    ASSERT_TRUE(acceptPeer());
    EXPECT_EQ(heard(), "WiFiStart");
}

}  // namespace
}  // namespace vel::shell
