#pragma once

// Calls held up until the test lets them go, as a file system that stops answering holds them, and
// the threads of the process counted, for the tests of what runs off the window's thread.
#include "toolkit/OffThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace testsupport {

// Holds every call its hook is given and which selects, until Release() or the gate's end. A call
// held longer than a while is let go and counted as late, so that a test whose window waits on
// the call fails instead of hanging.
class HeldCalls {
public:
    HeldCalls() : m_gate(std::make_shared<Gate>()) {}
    ~HeldCalls() { Release(); }
    HeldCalls(const HeldCalls&) = delete;
    HeldCalls& operator=(const HeldCalls&) = delete;

    // The hook to install; which decides by the path the call is about.
    std::function<void(const QString&)> Hook(std::function<bool(const QString&)> which) const {
        return [gate = m_gate, which = std::move(which)](const QString& path) {
            if (!which(path)) {
                return;
            }
            std::unique_lock<std::mutex> lock(gate->lock);
            ++gate->waiting;
            gate->changed.notify_all();
            if (!gate->changed.wait_for(lock, std::chrono::seconds(8),
                                        [&] { return gate->open; })) {
                ++gate->late;
            }
        };
    }
    std::function<void(const std::string&)>
    StdHook(std::function<bool(const QString&)> which) const {
        return [hook = Hook(std::move(which))](const std::string& path) {
            hook(QString::fromStdString(path));
        };
    }

    void Release() {
        const std::lock_guard<std::mutex> guard(m_gate->lock);
        m_gate->open = true;
        m_gate->changed.notify_all();
    }
    // The calls that came to the gate, and those of them let go only because they waited long.
    int Waiting() const {
        const std::lock_guard<std::mutex> guard(m_gate->lock);
        return m_gate->waiting;
    }
    int Late() const {
        const std::lock_guard<std::mutex> guard(m_gate->lock);
        return m_gate->late;
    }

private:
    struct Gate {
        std::mutex lock;
        std::condition_variable changed;
        bool open = false;
        int waiting = 0;
        int late = 0;
    };
    std::shared_ptr<Gate> m_gate;
};

// The threads of this process now.
inline int ProcessThreads() {
    return static_cast<int>(QDir(QStringLiteral("/proc/self/task"))
                                .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                                .size());
}

// Waits until the window's pool has no call out and every answer has been handed over, so that
// the next test asks afresh. False when a call is still held.
inline bool PoolIdle() {
    const bool idle =
        QTest::qWaitFor([] { return toolkit::OffThread::Shared().Threads() == 0; }, 5000);
    QCoreApplication::processEvents();
    return idle;
}

} // namespace testsupport
