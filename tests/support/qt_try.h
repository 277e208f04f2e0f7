#pragma once

// QtTest's QTRY_* macros report to a QtTest log that a GoogleTest program never opens, and on a
// timeout they only return from the test body: the test passes. These wait the same way, with
// the event loop running, and fail the test when the time runs out.
#include <gtest/gtest.h>

#include <QTest>

#define VEL_TRY_VERIFY(expr, timeoutMs)                                                        \
    ASSERT_TRUE(QTest::qWaitFor([&]() -> bool { return static_cast<bool>(expr); }, timeoutMs)) \
        << "still false after " << (timeoutMs) << " ms: " #expr

#define VEL_TRY_COMPARE(actual, expected, timeoutMs)                                       \
    do {                                                                                   \
        static_cast<void>(                                                                 \
            QTest::qWaitFor([&]() -> bool { return (actual) == (expected); }, timeoutMs)); \
        ASSERT_EQ(actual, expected) << "after " << (timeoutMs) << " ms";                   \
    } while (false)
