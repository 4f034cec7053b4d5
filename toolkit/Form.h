#pragma once

#include <QDialog>

class QAbstractButton;

namespace toolkit {

// A top-level window as the forms expect one: a default button that Enter clicks (also from
// inside an editable combo box) and a cancel button that Esc clicks; without a cancel button Esc
// does nothing. A focused push button takes its own Enter, but the default button stays the one
// named (which is what screen readers are told). A form made as a normal window (Qt::Window) is
// a frame to screen readers, one made as a dialog a dialog. Sizes are in twips. Closing the window
// in any way runs OnUnload(); a close request while the window is disabled or its input is blocked
// is ignored.
class Form : public QDialog {
    Q_OBJECT
public:
    explicit Form(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    void SetDefaultButton(QAbstractButton* button);
    void SetCancelButton(QAbstractButton* button);

    double OuterWidth() const;
    double OuterHeight() const;
    void SetOuterWidth(double twips);  // raises the resize handler at once
    void SetOuterHeight(double twips); // raises the resize handler at once
    double ScaleWidth() const;         // client area
    double ScaleHeight() const;
    void SetClientSize(double width, double height);
    // The smallest outer size, given to the window system (in pixels of the client area, the
    // frame counted) so that dragging the border stops there.
    void SetMinimumOuterSize(double width, double height);

    // The caption exactly as given: a "[*]" in it is shown, not taken for Qt's marker of
    // unsaved changes.
    void SetCaption(const QString& caption);

    // While blocked the window takes no input at all (keys, mouse, wheel, its close box) yet,
    // unlike a disabled window, its controls keep their look.
    void SetInputBlocked(bool blocked);
    bool InputBlocked() const { return m_inputBlocked; }

    void CenterOnScreen();
    void CenterOnOwner();

    // accept(), reject() and done() close the window like any other way: OnUnload() runs,
    // and nothing happens while the window is disabled.
    void done(int result) override;

protected:
    virtual void OnResize() {}
    virtual void OnUnload() {}

    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The window manager tells the frame's size some time after the window is shown: the
    // minimum is given again once the window is placed or activated.
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override; // drops input while blocked

private:
    void EnsureFrame() const;
    void ApplyMinimumSize();
    int FrameWidth() const; // pixels the frame adds to the client area
    int FrameHeight() const;

    double m_minOuterWidth = 0; // twips
    double m_minOuterHeight = 0;
    bool m_inputBlocked = false;
    bool m_closing = false; // inside closeEvent: done() only ends the window
    int m_closeResult = QDialog::Rejected;
    QAbstractButton* m_default = nullptr;
    QAbstractButton* m_cancel = nullptr;
};

} // namespace toolkit
