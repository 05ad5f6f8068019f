#pragma once

#include "ndi/NdiApi.h"

#include <QString>

#include <atomic>
#include <thread>

// A source published by this process. With a frame rate it sends flat black
// UYVY pictures on its own thread; without, it is only announced.
class TestSender
{
public:
    explicit TestSender(const QString &name, int framesPerSecond = 0);
    ~TestSender();
    TestSender(const TestSender &) = delete;
    TestSender &operator=(const TestSender &) = delete;

    QString name() const { return m_name; }

private:
    void run(int framesPerSecond);

    QString m_name;
    ndi::SendInstance m_sender = nullptr;
    std::atomic<bool> m_running{false};
    std::thread m_thread;
};
