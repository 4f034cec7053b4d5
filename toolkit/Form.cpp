#include "toolkit/Form.h"

#include "toolkit/Accessibility.h"
#include "toolkit/Twips.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QVariant>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace toolkit {

namespace {

const char* const kOuterWidth = "_vespra_twips_outer_width";
const char* const kOuterHeight = "_vespra_twips_outer_height";

int DpiX(const QWidget* w) {
    return w->logicalDpiX() > 0 ? w->logicalDpiX() : 96;
}
int DpiY(const QWidget* w) {
    return w->logicalDpiY() > 0 ? w->logicalDpiY() : 96;
}

// The frame a window was designed with: 4 pixels a side and a caption of 6 at 96 dpi, in twips.
// A thinner frame (a bare X server, the offscreen platform) still counts as this one, so that a
// window keeps the client area it was laid out for.
constexpr double kDesignFrameWidth = 120;
constexpr double kDesignFrameHeight = 210;

bool Usable(const QAbstractButton* button) {
    return button && button->isVisible() && button->isEnabled();
}

// A value set in twips reads back as set while the pixel size is still the one it gave.
double ReadBack(const QWidget* w, const char* name, int pixels, int dpi) {
    const QVariant stored = w->property(name);
    if (stored.isValid()) {
        const QPointF pair = stored.toPointF();
        if (static_cast<int>(pair.y()) == pixels)
            return pair.x();
    }
    return PixelsToTwips(pixels, dpi);
}

} // namespace

Form::Form(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {
    InstallAccessibleInterfaces();
    // Our own key handler takes Enter and Esc; no button becomes the default by having the focus
    // only because QDialog would make it so.
    setSizeGripEnabled(false);
    // The windows were laid out in twips for this font; with the desktop's own (often larger)
    // font the fixed-width captions would be cut off. The application maps the name to an
    // installed CJK family.
    QFont font(QStringLiteral("宋体"));
    font.setPointSize(9);
    setFont(font);
}

void Form::SetCaption(const QString& caption) {
    QString escaped = caption;
    escaped.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    setWindowTitle(escaped);
}

void Form::SetDefaultButton(QAbstractButton* button) {
    if (auto* old = qobject_cast<QPushButton*>(m_default))
        old->setDefault(false);
    m_default = button;
    if (auto* push = qobject_cast<QPushButton*>(button))
        push->setDefault(true);
}

void Form::SetCancelButton(QAbstractButton* button) {
    m_cancel = button;
}

void Form::EnsureFrame() const {
    // The platform tells the frame's size only once the window exists; make it exist, so that
    // outer sizes and centring are right already before the window is first shown.
    if (!testAttribute(Qt::WA_WState_Created))
        const_cast<Form*>(this)->create();
}

int Form::FrameWidth() const {
    EnsureFrame();
    return std::max(frameGeometry().width() - width(),
                    TwipsToPixels(kDesignFrameWidth, DpiX(this)));
}

int Form::FrameHeight() const {
    EnsureFrame();
    return std::max(frameGeometry().height() - height(),
                    TwipsToPixels(kDesignFrameHeight, DpiY(this)));
}

double Form::OuterWidth() const {
    const int pixels = width() + FrameWidth();
    return ReadBack(this, kOuterWidth, pixels, DpiX(this));
}

double Form::OuterHeight() const {
    const int pixels = height() + FrameHeight();
    return ReadBack(this, kOuterHeight, pixels, DpiY(this));
}

void Form::SetOuterWidth(double twips) {
    const int outer = TwipsToPixels(twips, DpiX(this));
    const int frame = FrameWidth();
    const int client = std::max(0, outer - frame);
    setProperty(kOuterWidth, QPointF(twips, client + frame));
    // A visible widget gets its resize event from inside resize(), so the handler runs nested.
    resize(client, height());
}

void Form::SetOuterHeight(double twips) {
    const int outer = TwipsToPixels(twips, DpiY(this));
    const int frame = FrameHeight();
    const int client = std::max(0, outer - frame);
    setProperty(kOuterHeight, QPointF(twips, client + frame));
    resize(width(), client);
}

double Form::ScaleWidth() const {
    return PixelsToTwips(width(), DpiX(this));
}

double Form::ScaleHeight() const {
    return PixelsToTwips(height(), DpiY(this));
}

void Form::SetClientSize(double width, double height) {
    resize(std::max(0, TwipsToPixels(width, DpiX(this))),
           std::max(0, TwipsToPixels(height, DpiY(this))));
}

void Form::SetInputBlocked(bool blocked) {
    if (blocked == m_inputBlocked)
        return;
    m_inputBlocked = blocked;
    // Input reaches a window's widgets through the application; that is where it is dropped.
    if (blocked)
        QCoreApplication::instance()->installEventFilter(this);
    else
        QCoreApplication::instance()->removeEventFilter(this);
}

namespace {

// What changes a control without being an input event: shortcuts, typed text from an input
// method, something dropped on it.
bool IsOtherInput(QEvent::Type type) {
    switch (type) {
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

} // namespace

bool Form::eventFilter(QObject* watched, QEvent* event) {
    if (m_inputBlocked && (event->isInputEvent() || IsOtherInput(event->type()))) {
        const QWidget* widget = qobject_cast<const QWidget*>(watched);
        if (watched == static_cast<QObject*>(windowHandle()) ||
            (widget && widget->window() == this)) {
            // An accepted override keeps a key from firing a shortcut of the window.
            event->accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void Form::SetMinimumOuterSize(double width, double height) {
    m_minOuterWidth = width;
    m_minOuterHeight = height;
    ApplyMinimumSize();
}

void Form::ApplyMinimumSize() {
    if (m_minOuterWidth <= 0 && m_minOuterHeight <= 0)
        return;
    const QSize wanted(std::max(0, TwipsToPixels(m_minOuterWidth, DpiX(this)) - FrameWidth()),
                       std::max(0, TwipsToPixels(m_minOuterHeight, DpiY(this)) - FrameHeight()));
    if (minimumSize() != wanted)
        setMinimumSize(wanted);
}

void Form::CenterOnScreen() {
    EnsureFrame();
    QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!where)
        return;
    const QRect area = where->availableGeometry();
    const QRect frame = frameGeometry();
    const QPoint offset = pos() - frame.topLeft();
    move(area.center() - QPoint(frame.width() / 2, frame.height() / 2) + offset);
}

void Form::CenterOnOwner() {
    EnsureFrame();
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (!owner) {
        CenterOnScreen();
        return;
    }
    const QRect area = owner->frameGeometry();
    const QRect frame = frameGeometry();
    const QPoint offset = pos() - frame.topLeft();
    move(area.center() - QPoint(frame.width() / 2, frame.height() / 2) + offset);
}

void Form::showEvent(QShowEvent* event) {
    // In a dialog Qt makes a focused push button the default one, and the named default button
    // none, so that a screen reader hears of another default button wherever the focus is. The
    // focused button's Enter is taken in the key handler instead.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        if (button->window() == this)
            button->setAutoDefault(false);
    }
    QDialog::showEvent(event);
}

void Form::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    ApplyMinimumSize();
    OnResize();
}

void Form::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    ApplyMinimumSize();
}

void Form::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange)
        ApplyMinimumSize();
}

void Form::closeEvent(QCloseEvent* event) {
    // A disabled or blocked window takes no input, the close box included.
    if (!isEnabled() || m_inputBlocked) {
        event->ignore();
        m_closeResult = QDialog::Rejected;
        return;
    }
    OnUnload();
    event->accept();
    // Ends a modal exec() with the result asked for, and hides the window.
    m_closing = true;
    const int result = m_closeResult;
    m_closeResult = QDialog::Rejected;
    QDialog::done(result);
    m_closing = false;
}

void Form::done(int result) {
    if (m_closing || !isVisible()) {
        QDialog::done(result);
        return;
    }
    m_closeResult = result;
    close();
}

void Form::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::NoModifier) {
        // A focused push button takes its own Enter (the default button has taken it already);
        // anything else gives it to the default button.
        auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
        if (focused && focused->window() == this && Usable(focused))
            focused->click();
        else if (Usable(m_default))
            m_default->click();
        event->accept();
        return;
    }
    if (key == Qt::Key_Escape && mods == Qt::NoModifier) {
        if (Usable(m_cancel))
            m_cancel->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void Form::reject() {
    // Someone asked the window to go away (a button box, the platform): that is closing it.
    done(QDialog::Rejected);
}

} // namespace toolkit
