#include "app/Startup.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThreadPool>

#include <QFont>
#include <QLibraryInfo>
#include <QTranslator>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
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

// Below this many descriptors a search may take all but a few: the readers keep 16 free
// only when they may use 32 or more.
constexpr rlim_t kSharedImagesFrom = 128;
// Descriptors free at the start that the window needs on X.
constexpr long kLeastFreeOnX = 10;

} // namespace

bool FitDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return true;
    }
    if (limit.rlim_cur < kSharedImagesFrom) {
        setenv("QT_XCB_NO_MITSHM", "1", 0);
    }
    // On X the idle window holds nine descriptors beyond the standard three (the connection, a
    // wake-up descriptor for each of its threads), and its fonts' configuration needs one more
    // at a time; short of them Qt's event loop aborts or the text cannot be drawn.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const bool x11 = platform != nullptr ? std::strncmp(platform, "xcb", 3) == 0
                                         : std::getenv("DISPLAY") != nullptr &&
                                               std::getenv("WAYLAND_DISPLAY") == nullptr;
    if (!x11) {
        return true;
    }
    long open = 0;
    for (rlim_t fd = 0; fd < limit.rlim_cur; ++fd) {
        open += fcntl(static_cast<int>(fd), F_GETFD) != -1 ? 1 : 0;
    }
    const long free = static_cast<long>(limit.rlim_cur) - open;
    if (free < kLeastFreeOnX) {
        std::fprintf(stderr,
                     "vespra: the limit of %ld open files leaves %ld free; the window needs %ld "
                     "on X (ulimit -n)\n",
                     static_cast<long>(limit.rlim_cur), free, kLeastFreeOnX);
        return false;
    }
    return true;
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
