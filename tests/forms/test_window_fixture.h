#pragma once

// What the window tests share: a main window per test whose drive list and clip folder point
// into a temporary folder made by the test, and small helpers to drive modal windows and the
// application's event loop.
#include "forms/frmMain.h"
#include "resources/Resources.h"
#include "toolkit/Twips.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace window_test {

inline bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes) == bytes.size();
}

// A small silent clip: 8-bit frames with their palette, as the animation control reads them.
inline QByteArray MakeClip(int width = 8, int height = 6, int frames = 3) {
    const auto u32 = [](QByteArray& b, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.append(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    const auto u16 = [](QByteArray& b, std::uint16_t v) {
        b.append(static_cast<char>(v & 0xff));
        b.append(static_cast<char>(v >> 8));
    };
    const auto chunk = [&](const char* id, const QByteArray& body) {
        QByteArray c(id, 4);
        u32(c, static_cast<std::uint32_t>(body.size()));
        c.append(body);
        if (body.size() % 2)
            c.append('\0');
        return c;
    };
    const auto list = [&](const char* type, const QByteArray& body) {
        return chunk("LIST", QByteArray(type, 4) + body);
    };
    const int stride = (width + 3) / 4 * 4;
    const std::uint32_t frameBytes = static_cast<std::uint32_t>(stride * height);

    QByteArray avih;
    u32(avih, 100000); // 10 frames a second
    u32(avih, frameBytes * 10);
    u32(avih, 0);
    u32(avih, 0x10); // has an index
    u32(avih, static_cast<std::uint32_t>(frames));
    u32(avih, 0);
    u32(avih, 1); // one stream
    u32(avih, frameBytes);
    u32(avih, static_cast<std::uint32_t>(width));
    u32(avih, static_cast<std::uint32_t>(height));
    for (int i = 0; i < 4; ++i)
        u32(avih, 0);

    QByteArray strh("vids", 4);
    strh.append(QByteArray(4, '\0')); // no codec: uncompressed
    u32(strh, 0);
    u16(strh, 0);
    u16(strh, 0);
    u32(strh, 0);
    u32(strh, 1);  // scale
    u32(strh, 10); // rate
    u32(strh, 0);
    u32(strh, static_cast<std::uint32_t>(frames));
    u32(strh, frameBytes);
    u32(strh, 0xffffffffu);
    u32(strh, 0);
    u16(strh, 0);
    u16(strh, 0);
    u16(strh, static_cast<std::uint16_t>(width));
    u16(strh, static_cast<std::uint16_t>(height));

    QByteArray strf;
    u32(strf, 40);
    u32(strf, static_cast<std::uint32_t>(width));
    u32(strf, static_cast<std::uint32_t>(height));
    u16(strf, 1);
    u16(strf, 8);
    u32(strf, 0); // BI_RGB
    u32(strf, frameBytes);
    u32(strf, 0);
    u32(strf, 0);
    u32(strf, 256);
    u32(strf, 0);
    for (int i = 0; i < 256; ++i)
        u32(strf, static_cast<std::uint32_t>((i << 16) | ((255 - i) << 8) | (i / 2)));

    QByteArray movi;
    QByteArray idx1;
    for (int f = 0; f < frames; ++f) {
        QByteArray pixels(static_cast<int>(frameBytes), '\0');
        for (int i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<char>((i + f * 37) & 0xff);
        const std::uint32_t offset = 4 + static_cast<std::uint32_t>(movi.size());
        movi.append(chunk("00db", pixels));
        idx1.append("00db", 4);
        u32(idx1, 0x10); // key frame
        u32(idx1, offset);
        u32(idx1, frameBytes);
    }

    const QByteArray hdrl =
        chunk("avih", avih) + list("strl", chunk("strh", strh) + chunk("strf", strf));
    const QByteArray body =
        QByteArray("AVI ", 4) + list("hdrl", hdrl) + list("movi", movi) + chunk("idx1", idx1);
    return chunk("RIFF", body);
}

// Twips of a control, read the way the window's code reads them.
struct Bounds {
    double left, top, width, height;
};

inline Bounds BoundsOf(const QWidget* w) {
    return {toolkit::Left(w), toolkit::Top(w), toolkit::Width(w), toolkit::Height(w)};
}

// Runs the application's event loop with `action` queued first. True when the program was
// ended (the loop left with 0); false when nothing ended it within a few seconds.
// A key as the user types it: to the widget that has the focus.
inline void TypeKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    if (!target)
        target = QApplication::activeWindow();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, key, modifiers);
}

inline bool ProgramEndsAfter(const std::function<void()>& action) {
    const bool quitOnLast = QGuiApplication::quitOnLastWindowClosed();
    // Only the window's own request may end the loop here.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QObject context;
    QTimer::singleShot(0, &context, action);
    QTimer::singleShot(5000, &context, [] { QCoreApplication::exit(1); });
    const int rc = QApplication::exec();
    QGuiApplication::setQuitOnLastWindowClosed(quitOnLast);
    return rc == 0;
}

// Calls `open` (which shows a modal window and returns when it closes) and, once the modal
// window is up, `whileOpen` with it. A modal window still open after a few seconds is closed
// so that the test fails instead of hanging. Returns whether a modal window was seen.
inline bool WithModal(const std::function<void()>& open,
                      const std::function<void(QWidget* modal)>& whileOpen) {
    bool seen = false;
    QObject context;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, &context, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || seen)
            return;
        seen = true;
        poll.stop();
        whileOpen(modal);
    });
    poll.start();
    QTimer::singleShot(5000, &context, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ADD_FAILURE() << "a modal window stayed open";
            modal->hide();
        }
    });
    open();
    poll.stop();
    return seen;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        resources::Init();
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("clip")));
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("sys")));
        // One ordinary disk mounted at the root.
        ASSERT_TRUE(
            WriteFile(MountInfo(),
                      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"));
        form = NewForm();
    }

    // A main window that reads the fixture's mount table and looks for its clip in the fixture.
    std::unique_ptr<frmMain> NewForm() const {
        auto f = std::make_unique<frmMain>();
        f->driveSources.mountInfo = MountInfo().toStdString();
        f->driveSources.sysRoot = m_dir.filePath(QStringLiteral("sys")).toStdString();
        f->clipFolder = ClipFolder();
        return f;
    }

    void TearDown() override {
        form.reset();
        QApplication::processEvents();
    }

    QString MountInfo() const { return m_dir.filePath(QStringLiteral("mountinfo")); }
    QString ClipFolder() const { return m_dir.filePath(QStringLiteral("clip")); }
    QString ClipPath() const { return ClipFolder() + QStringLiteral("/vespra.avi"); }

    // Loads the window and waits until it is on the screen and active.
    void LoadAndActivate() {
        form->Load();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    QTemporaryDir m_dir;
    std::unique_ptr<frmMain> form;
};

} // namespace window_test
