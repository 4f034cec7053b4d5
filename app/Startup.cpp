#include "app/Startup.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThreadPool>

#include <QFont>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

namespace startup {

void KeepPaintingThreads() {
    constexpr int kThreads = 4;
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(kThreads);
    pool->setExpiryTimeout(-1); // started threads stay
    // Each task waits until all have started, so that each runs on a thread of its own.
    const auto started = std::make_shared<QSemaphore>();
    const auto go = std::make_shared<QSemaphore>();
    for (int i = 0; i < kThreads; ++i) {
        pool->start([started, go] {
            started->release();
            go->acquire();
        });
    }
    started->acquire(kThreads);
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
