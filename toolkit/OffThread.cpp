#include "toolkit/OffThread.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <pthread.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace toolkit {

namespace {

// Little stack: the calls list folders and read small files. A thread's default (the stack
// limit, often 8 MiB) would count against an address-space limit.
constexpr std::size_t kStackBytes = std::size_t{1} << 20;

std::atomic<bool> g_failStarts{false};

// Answers go to the application object, which stays while the window's thread runs; once it goes
// (its post routines run first thing), an answer that comes later goes nowhere.
std::mutex g_deliveryLock;
QCoreApplication* g_application = nullptr;

void ForgetApplication() {
    const std::lock_guard<std::mutex> guard(g_deliveryLock);
    g_application = nullptr;
}

void KnowApplication() {
    const std::lock_guard<std::mutex> guard(g_deliveryLock);
    QCoreApplication* const app = QCoreApplication::instance();
    if (app != nullptr && app != g_application) {
        g_application = app;
        qAddPostRoutine(ForgetApplication);
    }
}

} // namespace

struct OffThread::State {
    explicit State(int most) : maxThreads(most) {}

    std::mutex lock;
    std::deque<std::shared_ptr<Job>> queue;
    std::unordered_map<std::string, std::shared_ptr<Job>> out; // keyed calls not yet answered
    const int maxThreads;
    int threads = 0;
};

namespace {

using State = OffThread::State;
using Job = OffThread::Job;

// Under the pool's lock: the job's key runs afresh when next asked.
void Unkey(State& state, const std::shared_ptr<Job>& job) {
    const auto it = state.out.find(job->key);
    if (it != state.out.end() && it->second == job) {
        state.out.erase(it);
    }
}

// On the window's thread: the key may run afresh from now on, and the receivers get the answer.
// The job's last reference goes here too, so that what its call and receivers hold (model
// indexes, say) ends on the thread it belongs to.
void Answered(const std::shared_ptr<State>& state, std::shared_ptr<Job> job, bool ran) {
    {
        const std::lock_guard<std::mutex> guard(state->lock);
        Unkey(*state, job);
    }
    if (ran) {
        job->Answer();
    }
}

void Post(const std::shared_ptr<State>& state, std::shared_ptr<Job> job, bool ran) {
    const std::lock_guard<std::mutex> guard(g_deliveryLock);
    if (g_application != nullptr) {
        QMetaObject::invokeMethod(
            g_application,
            [state, job = std::move(job), ran]() mutable {
                // The answer was written before this lock was last let go on its thread; taking it
                // makes that order one the race checker sees too (Qt's queue is not instrumented).
                { const std::lock_guard<std::mutex> order(g_deliveryLock); }
                Answered(state, std::move(job), ran);
            },
            Qt::QueuedConnection);
    }
}

void Work(const std::shared_ptr<State>& state) {
    std::unique_lock<std::mutex> lock(state->lock);
    for (;;) {
        // Nothing to do: the thread ends, so an idle window keeps none.
        if (state->queue.empty()) {
            --state->threads;
            return;
        }
        std::shared_ptr<Job> job = std::move(state->queue.front());
        state->queue.pop_front();
        const bool wanted = job->Wanted();
        if (!wanted) {
            Unkey(*state, job); // not run: whoever asks from now on starts it afresh
        }
        lock.unlock();
        if (wanted) {
            job->Execute();
        }
        Post(state, std::move(job), wanted);
        lock.lock();
    }
}

void* ThreadMain(void* argument) {
    std::unique_ptr<std::shared_ptr<State>> state(static_cast<std::shared_ptr<State>*>(argument));
    Work(*state);
    return nullptr;
}

bool StartThread(const std::shared_ptr<State>& state) {
    if (g_failStarts.load()) {
        return false;
    }
    auto* argument = new (std::nothrow) std::shared_ptr<State>(state);
    if (argument == nullptr) {
        return false;
    }
    pthread_attr_t attributes;
    bool started = false;
    if (pthread_attr_init(&attributes) == 0) {
        pthread_attr_setstacksize(&attributes, kStackBytes);
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        pthread_t thread;
        started = pthread_create(&thread, &attributes, ThreadMain, argument) == 0;
        pthread_attr_destroy(&attributes);
    }
    if (!started) {
        delete argument;
    }
    return started;
}

} // namespace

OffThread::OffThread(int maxThreads) : m_state(std::make_shared<State>(maxThreads)) {}

OffThread::~OffThread() = default;

OffThread& OffThread::Shared() {
    // Never destroyed: a thread held in the kernel may answer while the program ends.
    static OffThread* const shared = new OffThread(4);
    return *shared;
}

bool OffThread::Submit(const std::string& key, const std::shared_ptr<Job>& job,
                       const std::function<bool(Job&)>& join) {
    KnowApplication();
    const std::lock_guard<std::mutex> guard(m_state->lock);
    State& s = *m_state;
    if (!key.empty()) {
        const auto it = s.out.find(key);
        if (it != s.out.end() && join(*it->second)) {
            return true;
        }
    }
    // Every thread of the pool is running a call (a thread with nothing to do ends), so a call
    // gets a thread of its own up to the bound, and beyond it waits its turn.
    if (s.threads < s.maxThreads) {
        if (!StartThread(m_state)) {
            return false;
        }
        ++s.threads;
    }
    s.queue.push_back(job);
    if (!key.empty()) {
        s.out[key] = job;
    }
    return true;
}

int OffThread::Threads() const {
    const std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->threads;
}

int OffThread::MaxThreads() const {
    return m_state->maxThreads;
}

void OffThread::FailThreadStarts(bool fail) {
    g_failStarts.store(fail);
}

} // namespace toolkit
