#pragma once

#include <QtTest/QtTest>

#include "StoredSettings.h"

namespace hlr::test {

// Gives this test process its own empty settings store, data directory and NDI
// discovery domain (all removed at exit), and keeps NDI senders on loopback.
// Call first thing in main(), before the application object exists.
void isolateEnvironment();

// The directory of this process's private settings, data and cache folders.
QString isolatedRoot();

// Directory of the project's executables (halvaro, tools) in the build tree.
QString binDir();

} // namespace hlr::test

// Like QTEST_MAIN, with an isolated environment and the application identity.
#define HLR_TEST_MAIN(TestObject)                                                                                      \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        hlr::test::isolateEnvironment();                                                                               \
        QGuiApplication app(argc, argv);                                                                               \
        applyApplicationIdentity();                                                                                    \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }

#include "settings/ApplicationIdentity.h"
