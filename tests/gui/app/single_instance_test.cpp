#include <QDir>
#include <QFile>
#include <QTest>
#include <QThread>
#include <QUuid>

#include <memory>

#include "gui/app/single_instance.h"
#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using SingleInstanceTest = TempDirTest;

TEST_F(SingleInstanceTest, ALaterStartHandsOverToTheFirstAndTheNextOneAfterItEnds) {
    const QString name = "ordvale-test-" + QUuid::createUuid().toString(QUuid::Id128).left(12);
    int asked = 0;
    {
        SingleInstance first(name);
        ASSERT_FALSE(first.hand_over()) << "nobody runs yet";
        QObject::connect(&first, &SingleInstance::asked_to_show, [&asked] { ++asked; });
        // The later start as another program: its own thread, while this one's loop answers.
        bool handed = false;
        const std::unique_ptr<QThread> later(QThread::create([&handed, name] {
            SingleInstance second(name);
            handed = second.hand_over();
        }));
        later->start();
        EXPECT_TRUE(QTest::qWaitFor([&later] { return later->isFinished(); }, 10000));
        EXPECT_TRUE(handed);
        EXPECT_TRUE(QTest::qWaitFor([&asked] { return asked == 1; }, 10000));
    }
    SingleInstance after(name);
    EXPECT_FALSE(after.hand_over()) << "the first has ended: this one runs";
}

#ifdef _WIN32
// The setup sets the quit event (as packaging/windows/ordvale.nsi does through kernel32): the
// program running is asked to quit once; a later start while the event is still set is too.
TEST_F(SingleInstanceTest, TheSetupsQuitEventAsksTheRunningProgramToQuit) {
    const QString name = "ordvale-test-" + QUuid::createUuid().toString(QUuid::Id128).left(12);
    const QString event = "Local\\" + name + "-quit";
    int asked = 0;
    {
        SingleInstance running(name, event);
        ASSERT_FALSE(running.hand_over());
        QObject::connect(&running, &SingleInstance::asked_to_quit, [&asked] { ++asked; });
        const HANDLE setup =
            ::CreateEventW(nullptr, TRUE, FALSE, reinterpret_cast<const wchar_t*>(event.utf16()));
        ASSERT_NE(setup, nullptr);
        EXPECT_EQ(::GetLastError(), DWORD{ERROR_ALREADY_EXISTS}) << "the program made it";
        ASSERT_TRUE(::SetEvent(setup));
        EXPECT_TRUE(QTest::qWaitFor([&asked] { return asked > 0; }, 10000));
        ::CloseHandle(setup);
    }
    EXPECT_EQ(asked, 1);
}
#endif

#ifndef _WIN32
TEST_F(SingleInstanceTest, ASocketLeftByACrashedProgramIsTakenOver) {
    const QString name = "ordvale-test-" + QUuid::createUuid().toString(QUuid::Id128).left(12);
    QFile left(QDir::temp().filePath(name));
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    left.close();
    SingleInstance starting(name);
    EXPECT_FALSE(starting.hand_over());
    SingleInstance later(name);
    EXPECT_TRUE(later.hand_over()) << "the new program listens in the old one's place";
}
#endif

}  // namespace
