#pragma once

#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace toolkit {

// Runs calls that may wait on the file system off the window's thread, and hands each answer back
// to the window's thread:
//
//     OffThread::Shared().Run(key, receiver, [path] { return Read(path); },
//                             [this](const Names& names) { Show(names); });
//
// - The call runs on one of at most maxThreads threads; calls beyond those wait their turn. A call
//   held up in the kernel holds its own thread only. Threads end when there is nothing to do.
// - done runs on the window's thread by a queued call, and only if receiver (an object of that
//   thread) is still there. A call that throws answers R().
// - While a call with a non-empty key is out, the same key asked again joins it: the call runs
//   once and every receiver that asked is answered. Once answered, the key runs afresh. One key
//   always names one call with one answer type.
// - Run returns false, and nothing will be answered, when the call would need a thread (the pool
//   is below its bound) and none could start. It may be asked again later.
// - A call still waiting its turn whose receivers are all gone is not run.
class OffThread {
public:
    explicit OffThread(int maxThreads);
    ~OffThread(); // calls still out finish on their own threads
    OffThread(const OffThread&) = delete;
    OffThread& operator=(const OffThread&) = delete;

    // The window's own pool, shared by everything that asks on its behalf.
    static OffThread& Shared();

    template <typename Call, typename Done>
    bool Run(const std::string& key, QObject* receiver, Call&& call, Done&& done);

    // Runs call and waits for its answer at most longest, the window painting meanwhile (input
    // waits); nothing when it did not come in time or could not run.
    template <typename Call>
    auto Await(Call&& call, std::chrono::milliseconds longest)
        -> std::optional<std::decay_t<std::invoke_result_t<Call&>>>;

    // Threads of this pool now, and the most it may have.
    int Threads() const;
    int MaxThreads() const;

    // For tests: every thread start fails, as when the system has no thread to give.
    static void FailThreadStarts(bool fail);

    struct Job; // one call, its answer and the receivers waiting for it
    struct State;

private:
    template <typename R> struct CallJob;
    // Joins key's job if join accepts it, else places job (and keys it). False: no thread.
    bool Submit(const std::string& key, const std::shared_ptr<Job>& job,
                const std::function<bool(Job&)>& join);

    std::shared_ptr<State> m_state;
};

struct OffThread::Job {
    virtual ~Job() = default;
    // On a pool thread, without the pool's lock.
    virtual void Execute() noexcept = 0;
    // On the window's thread: hands the answer to each receiver still there.
    virtual void Answer() = 0;
    // Under the pool's lock: whether a receiver is still there.
    virtual bool Wanted() const = 0;
    std::string key;
};

template <typename R> struct OffThread::CallJob final : OffThread::Job {
    struct Waiter {
        QPointer<QObject> receiver;
        std::function<void(const R&)> done;
    };
    std::function<R()> call;
    R answer{};
    std::vector<Waiter> waiters; // under the pool's lock until answered

    void Execute() noexcept override {
        try {
            answer = call();
        } catch (...) {
            try {
                answer = R();
            } catch (...) {
            }
        }
    }
    void Answer() override {
        for (Waiter& waiter : waiters) {
            if (waiter.receiver) {
                waiter.done(answer);
            }
        }
    }
    bool Wanted() const override {
        for (const Waiter& waiter : waiters) {
            // A receiver once gone stays gone, so this may be asked off its thread.
            if (!waiter.receiver.isNull()) {
                return true;
            }
        }
        return false;
    }
    void Add(QObject* receiver, std::function<void(const R&)> done) {
        std::erase_if(waiters, [](const Waiter& w) { return w.receiver.isNull(); });
        waiters.push_back({receiver, std::move(done)});
    }
};

template <typename Call, typename Done>
bool OffThread::Run(const std::string& key, QObject* receiver, Call&& call, Done&& done) {
    using R = std::decay_t<std::invoke_result_t<Call&>>;
    try {
        auto job = std::make_shared<CallJob<R>>();
        job->key = key;
        job->call = std::forward<Call>(call);
        std::function<void(const R&)> answer = std::forward<Done>(done);
        job->Add(receiver, answer);
        return Submit(key, job, [&](Job& out) {
            auto* same = dynamic_cast<CallJob<R>*>(&out);
            if (same) {
                same->Add(receiver, std::move(answer));
            }
            return same != nullptr;
        });
    } catch (const std::bad_alloc&) {
        return false;
    }
}

template <typename Call>
auto OffThread::Await(Call&& call, std::chrono::milliseconds longest)
    -> std::optional<std::decay_t<std::invoke_result_t<Call&>>> {
    using R = std::decay_t<std::invoke_result_t<Call&>>;
    std::optional<R> answer;
    QEventLoop loop;
    const bool running = Run({}, &loop, std::forward<Call>(call), [&](const R& r) {
        answer = r;
        loop.quit();
    });
    if (!running) {
        return std::nullopt;
    }
    QTimer::singleShot(longest, &loop, &QEventLoop::quit);
    // The answer needs this thread's events, so it cannot have come before the loop runs.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return answer;
}

} // namespace toolkit
