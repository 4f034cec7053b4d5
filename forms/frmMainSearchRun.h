#pragma once

// What the search thread and the window's thread of frmMain hand each other; only
// frmMainSearch.cpp includes it.

#include "frmMain.h"

#include "engine/mVespra.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What the search thread and the window's thread hand each other, under one lock. The search
// thread appends the folders it names and, at its end, the rows or its failure; it posts the
// window a call when there is something new and none is posted yet. The window's thread takes
// what is there when it gets the call. Nothing else is shared: the search thread touches no Qt
// object, and the window reads nothing of the search but what it takes from here.
class frmMain::SearchRun final : public mVespra::SearchSink {
public:
    using Request = SearchRequest; // set before the thread starts, only read after

    // What the window's thread takes at a time.
    struct Taken {
        std::vector<std::string> folders;    // named since the last take, in their order
        std::optional<std::string> followed; // the folder the search waits at for the seam
        bool ended = false;
        mVespra::SearchResult result;
        std::exception_ptr failure;
    };

    SearchRun(QObject* window, Request request) : request(std::move(request)), m_window(window) {}

    const Request request;

    // The search thread's part.
    void Run() {
        mVespra::SearchResult result;
        std::exception_ptr failure;
        try {
            result = request.subfolders ? SearchFolderTree(request, *this)
                                        : SearchFolder(request, *this);
        } catch (...) {
            failure = std::current_exception();
        }
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            m_ended = true;
            m_result = std::move(result);
            m_failure = failure;
        }
        Post(true);
    }

    void FolderNamed(std::string_view folder) override {
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            m_folders.emplace_back(folder);
        }
        Post();
    }

    // Only the test seam follows the search step by step.
    bool FollowsProgress() const override { return request.followed; }

    void Progress(std::string_view folder) override {
        std::unique_lock<std::mutex> lock(m_lock);
        m_followed = std::string(folder);
        m_answered = false;
        lock.unlock();
        // Even when a call is posted already: the window may be holding that one back.
        Post(true);
        lock.lock();
        m_answer.wait(lock, [this] { return m_answered || m_cancelled.load(); });
        if (!m_answered) {
            throw Cancelled{};
        }
        if (m_followFailure) {
            std::rethrow_exception(std::exchange(m_followFailure, nullptr));
        }
    }

    // The window's part.
    Taken Take() {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_posted = false;
        Taken taken;
        taken.folders.swap(m_folders);
        if (m_followed && !m_asked) {
            taken.followed = m_followed;
            m_asked = true;
        }
        if (m_ended) {
            taken.ended = true;
            taken.result = std::move(m_result);
            taken.failure = m_failure;
        }
        return taken;
    }

    // Something the window must not hold back: the end, or the search waiting for the seam.
    bool Urgent() {
        const std::lock_guard<std::mutex> guard(m_lock);
        return m_ended || (m_followed && !m_asked);
    }

    void Answer(std::exception_ptr failure) {
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            m_followed.reset();
            m_asked = false;
            m_followFailure = failure;
            m_answered = true;
        }
        m_answer.notify_all();
    }

    // The window goes: the search posts nothing more. One the seam follows ends at its next
    // step; any other runs to its end on its own thread, unseen.
    void Cancel() {
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            m_cancelled = true;
            m_window = nullptr;
        }
        m_answer.notify_all();
    }

private:
    // Thrown on the search thread when the window goes away before the search ends.
    struct Cancelled {};

    void Post(bool always = false) {
        std::unique_lock<std::mutex> lock(m_lock);
        if ((m_posted && !always) || m_window == nullptr) {
            return;
        }
        m_posted = true;
        // Queued by name: the call and its event are made and freed inside Qt alone. The lock is
        // held, so that a window being destroyed cannot go from under the call.
        QMetaObject::invokeMethod(m_window, "OnSearchPosted", Qt::QueuedConnection);
    }

    std::mutex m_lock;
    std::condition_variable m_answer;
    QObject* m_window;
    bool m_posted = false;
    std::vector<std::string> m_folders;
    std::optional<std::string> m_followed;
    bool m_asked = false;
    bool m_answered = false;
    std::exception_ptr m_followFailure;
    std::atomic<bool> m_cancelled{false};
    bool m_ended = false;
    mVespra::SearchResult m_result;
    std::exception_ptr m_failure;
};
