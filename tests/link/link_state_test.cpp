// The link state's session rules and the typed lease, observed by signal as the main window does.
#include "link/link_state.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <memory>

#include "link/link_lease.h"

namespace vel::link {
namespace {

using Kind = LinkError::Kind;

// lostByDevice must fire once per session. The first Closed report after setConnected emits it,
// and later Closed reports stay silent. Each setConnected arms it again. Timeout and Io never emit
// it, nor does a Closed report while disconnected.
TEST(LinkState, TheDeviceClosingIsSignalledOncePerSession) {
    LinkState state;
    QSignalSpy lost(&state, &LinkState::lostByDevice);
    state.setConnected("127.0.0.1:8888");
    state.reportFailure(Kind::Closed);
    ASSERT_EQ(lost.count(), 1);
    EXPECT_EQ(state.phase(), LinkPhase::Closed);

    // Whatever is reported afterwards, even a reply that takes the phase out of Closed, the
    // session has been lost once.
    state.reportFailure(Kind::Closed);
    // reportGood takes the phase from Closed back to Answering, yet the Closed reports that follow
    // must still not signal a second loss.
    state.reportGood();
    EXPECT_EQ(state.phase(), LinkPhase::Answering);
    state.reportFailure(Kind::Closed);
    state.reportCrcFailure();
    state.reportFailure(Kind::Closed);
    EXPECT_EQ(lost.count(), 1);

    // A new session may be lost again, once.
    state.setConnected("127.0.0.1:8888");
    state.reportFailure(Kind::Closed);
    state.reportFailure(Kind::Closed);
    EXPECT_EQ(lost.count(), 2);

    // Other failures and a link not connected lose nothing.
    state.setConnected("127.0.0.1:8888");
    state.reportFailure(Kind::Timeout);
    state.reportFailure(Kind::Io);
    // Once disconnected, the phase is NotConnected, and the Closed report below neither signals
    // nor changes that phase.
    state.setDisconnected();
    state.reportFailure(Kind::Closed);
    EXPECT_EQ(lost.count(), 2);
    EXPECT_EQ(state.phase(), LinkPhase::NotConnected);
}

// Counters belong to one session: they accumulate while connected and are zeroed by the next
// setConnected, even to a different endpoint.
TEST(LinkState, ANewSessionRestartsTheCountersAndTheAgeOfTheLastReply) {
    LinkState state;
    state.setConnected("127.0.0.1:8888");
    state.reportGood();
    state.reportGood();
    state.reportCrcFailure();
    state.reportFailure(Kind::Timeout);
    EXPECT_EQ(state.counters().good, 2u);
    EXPECT_EQ(state.counters().crcFailures, 1u);
    EXPECT_EQ(state.counters().failed, 1u);
    // After a counted reply the age is zero or more. The value -1, checked below, means no good
    // reply yet in this session.
    EXPECT_GE(state.msSinceLastGood(), 0);

    // The spy is created after the earlier reports, so it counts only the three transitions below,
    // one changed signal for each call.
    QSignalSpy changed(&state, &LinkState::changed);
    state.setDisconnected();
    state.setConnecting("127.0.0.1:8889");
    state.setConnected("127.0.0.1:8889");
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(state.counters().good, 0u);
    EXPECT_EQ(state.counters().crcFailures, 0u);
    EXPECT_EQ(state.counters().failed, 0u);
    EXPECT_EQ(state.msSinceLastGood(), -1);
    EXPECT_EQ(state.endpoint(), "127.0.0.1:8889");
    EXPECT_EQ(state.text(), "Подключено, ответов ещё не было");
}

// Each case runs its steps on a fresh LinkState. connected() is true from setConnected on, through
// NoAnswer, Damaged and Closed, and false before setConnected and after setDisconnected.
TEST(LinkState, ConnectedFromTheFirstReplyUntilGivenBack) {
    struct Case {
        const char* name;
        void (*steps)(LinkState&);
        LinkPhase phase;
        bool connected;
    };
    const Case cases[] = {
        {"new", [](LinkState&) {}, LinkPhase::NotConnected, false},
        {"connecting", [](LinkState& s) { s.setConnecting("h:1"); }, LinkPhase::Connecting, false},
        {"connected", [](LinkState& s) { s.setConnected("h:1"); }, LinkPhase::Answering, true},
        {"no answer",
         [](LinkState& s) {
             s.setConnected("h:1");
             s.reportFailure(Kind::Timeout);
         },
         LinkPhase::NoAnswer, true},
        {"damaged",
         [](LinkState& s) {
             s.setConnected("h:1");
             s.reportCrcFailure();
         },
         LinkPhase::Damaged, true},
        {"closed by the device",
         [](LinkState& s) {
             s.setConnected("h:1");
             s.reportFailure(Kind::Closed);
         },
         LinkPhase::Closed, true},
        {"given back",
         [](LinkState& s) {
             s.setConnected("h:1");
             s.reportFailure(Kind::Closed);
             s.setDisconnected();
         },
         LinkPhase::NotConnected, false},
        {"a reply while not connected", [](LinkState& s) { s.reportGood(); },
         LinkPhase::NotConnected, false},
    };
    // The last case shows that reportGood on a state never connected leaves it NotConnected rather
    // than Answering.
    for (const Case& c : cases) {
        LinkState state;
        c.steps(state);
        EXPECT_EQ(state.phase(), c.phase) << c.name;
        EXPECT_EQ(state.connected(), c.connected) << c.name;
    }
}

// The spy is declared after the guard, so it exists before any test step and sees every holder
// change. holderAt(i) reads the QObject pointer carried by the i-th emission.
struct LinkGuardTest : ::testing::Test {
    LinkGuard guard;
    QObject first, second;
    QSignalSpy holders{&guard, &LinkGuard::holderChanged};

    const QObject* holderAt(int i) const { return holders.at(i).at(0).value<const QObject*>(); }
};

// The same owner's acquires nest by raising the depth, while any other owner is refused.
// holderChanged fires only when the holder itself changes (first, then nullptr, then second),
// never on a change of depth alone.
TEST_F(LinkGuardTest, LeasesOfOneOwnerNestAndTheHolderIsSignalledOnlyOnChange) {
    ASSERT_TRUE(guard.acquire(&first));
    ASSERT_TRUE(guard.acquire(&first));
    EXPECT_EQ(guard.depth(), 2);
    EXPECT_FALSE(guard.acquire(&second)) << "another owner took a held link";
    guard.release(&second);  // not the holder: nothing
    guard.release(&first);
    EXPECT_TRUE(guard.heldBy(&first)) << "the outer lease ended with the inner one";
    ASSERT_EQ(holders.count(), 1);
    EXPECT_EQ(holderAt(0), &first);

    guard.release(&first);
    EXPECT_FALSE(guard.held());
    EXPECT_EQ(guard.holder(), nullptr);
    // A release at depth zero is ignored: no signal, and the depth stays 0.
    guard.release(&first);  // one release too many: nothing
    EXPECT_EQ(guard.depth(), 0);
    ASSERT_EQ(holders.count(), 2);
    EXPECT_EQ(holderAt(1), nullptr);

    ASSERT_TRUE(guard.acquire(&second));
    ASSERT_EQ(holders.count(), 3);
    EXPECT_EQ(holderAt(2), &second);
}

// Owners are compared by pointer. Equal object names, first both empty and then both "TForm9",
// never let the second object in, and a null owner is refused. The refusals leave the depth at 1.
TEST_F(LinkGuardTest, OwnersAreObjectsNotNames) {
    // Two windows without names (or with the same one) are two owners.
    second.setObjectName(first.objectName());
    ASSERT_TRUE(guard.acquire(&first));
    EXPECT_FALSE(guard.acquire(&second));
    first.setObjectName("TForm9");
    second.setObjectName("TForm9");
    EXPECT_FALSE(guard.acquire(&second));
    EXPECT_FALSE(guard.acquire(nullptr)) << "a lease for nobody";
    EXPECT_TRUE(guard.heldBy(&first));
    EXPECT_EQ(guard.depth(), 1);
}

// A lease's ok() reports whether its acquire succeeded, and its end releases only when it did.
// Here the inner scope drops depth 2 to 1 and the outer scope frees the link. That gives exactly
// two holder signals, first and then nullptr.
TEST_F(LinkGuardTest, ScopedLeasesGiveBackOnlyWhatTheyTook) {
    {
        LinkLease window(guard, &first);
        ASSERT_TRUE(window.ok());
        {
            LinkLease write(guard, &first);  // a write that outlives its window
            EXPECT_TRUE(write.ok());
            LinkLease other(guard, &second);
            EXPECT_FALSE(other.ok());
        }
        // The refused lease gave nothing back, the write its own one.
        EXPECT_TRUE(guard.heldBy(&first));
        EXPECT_EQ(guard.depth(), 1);
    }
    EXPECT_FALSE(guard.held());
    EXPECT_EQ(holders.count(), 2);
}

// Destroying a holder at depth 2 frees the link in one step and signals nullptr, so another owner
// can acquire at once.
TEST_F(LinkGuardTest, AHolderDestroyedWithLeasesTakenFreesTheLink) {
    auto owner = std::make_unique<QObject>();
    ASSERT_TRUE(guard.acquire(owner.get()));
    ASSERT_TRUE(guard.acquire(owner.get()));
    owner.reset();
    EXPECT_FALSE(guard.held());
    ASSERT_EQ(holders.count(), 2);
    EXPECT_EQ(holderAt(1), nullptr);
    EXPECT_TRUE(guard.acquire(&second));

    // An earlier holder's end no longer touches the link once it has passed on.
    auto earlier = std::make_unique<QObject>();
    guard.release(&second);
    ASSERT_TRUE(guard.acquire(earlier.get()));
    guard.release(earlier.get());
    ASSERT_TRUE(guard.acquire(&first));
    earlier.reset();
    EXPECT_TRUE(guard.heldBy(&first));
}

}  // namespace
}  // namespace vel::link
