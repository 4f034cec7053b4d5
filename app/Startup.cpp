#include "app/Startup.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThreadPool>

#include <QFont>
#include <QLibraryInfo>
#include <QTranslator>
#include <algorithm>
#include <sys/resource.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace startup {

void FitAddressSpaceLimit() {
#if defined(__GLIBC__)
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        // Each thread that allocates would reserve an arena of 64 MiB of address space for
        // itself; under a limit a few such reservations use it up before anything is stored.
        mallopt(M_ARENA_MAX, 2);
    }
#endif
}

namespace {

// Whether count threads can run at once now: each is started and kept until all have been.
bool ThreadsFree(int count) {
    std::vector<std::thread> threads;
    std::mutex lock;
    std::condition_variable done;
    bool finish = false;
    bool all = true;
    for (int i = 0; i < count && all; ++i) {
        try {
            threads.emplace_back([&] {
                std::unique_lock<std::mutex> held(lock);
                done.wait(held, [&] { return finish; });
            });
        } catch (const std::system_error&) {
            all = false;
        }
    }
    {
        const std::lock_guard<std::mutex> held(lock);
        finish = true;
    }
    done.notify_all();
    for (std::thread& thread : threads) {
        thread.join();
    }
    return all;
}

} // namespace

void KeepPaintingThreads() {
    constexpr int kThreads = 4;
    // A thread that does not start within this is taken for one that never will.
    constexpr int kStartMs = 100;
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(kThreads);
    pool->setExpiryTimeout(-1); // started threads stay
    // They paint, which needs little stack; the default (the stack limit, often 8 MiB) counts
    // against an address-space limit.
    pool->setStackSize(1u << 20);
    // Each task waits until all have started, so that each runs on a thread of its own.
    const auto started = std::make_shared<QSemaphore>();
    const auto go = std::make_shared<QSemaphore>();
    int running = 0;
    while (running < kThreads) {
        // Qt counts a pool thread that failed to start as busy for good, and its task is lost:
        // only ask for one when a thread can be had right now. Beyond the first, two more must be
        // left for a search: its own thread and its first reader.
        if (!ThreadsFree(running == 0 ? 1 : 3)) {
            break;
        }
        pool->start([started, go] {
            started->release();
            go->acquire();
        });
        if (!started->tryAcquire(1, kStartMs)) {
            break;
        }
        ++running;
    }
    // With fewer threads the program paints on those it has: Qt would start one more for a
    // task beyond them, and a thread that cannot start takes its task with it, which a paint
    // then waits for forever. (With none, Qt tries one when it first paints a large area.)
    pool->setMaxThreadCount(std::max(running, 1));
    go->release(kThreads);
}

void SubstituteFonts() {
    // WenQuanYi Micro Hei draws 9 points crisply; the Song faces' hairlines fade at that size.
    QFont::insertSubstitutions(QStringLiteral("宋体"), {QStringLiteral("WenQuanYi Micro Hei"),
                                                        QStringLiteral("Noto Sans CJK SC"),
                                                        QStringLiteral("AR PL UMing CN")});
}

QTranslator* LoadQtTranslation(const QLocale& locale) {
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return nullptr;
    }
    return translator;
}

} // namespace startup
