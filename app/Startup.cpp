#include "app/Startup.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThreadPool>

#include <QFont>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>
#include <system_error>
#include <thread>

namespace startup {

void KeepPaintingThreads() {
    constexpr int kThreads = 4;
    // A thread that does not start within this is taken for one that never will.
    constexpr int kStartMs = 100;
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(kThreads);
    pool->setExpiryTimeout(-1); // started threads stay
    // Each task waits until all have started, so that each runs on a thread of its own.
    const auto started = std::make_shared<QSemaphore>();
    const auto go = std::make_shared<QSemaphore>();
    int running = 0;
    while (running < kThreads) {
        // Qt counts a pool thread that failed to start as busy for good, and its task is lost:
        // only ask for one when a thread can be had right now.
        try {
            std::thread([] {}).join();
        } catch (const std::system_error&) {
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
    // With fewer threads (or none) the program runs on what it has.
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
