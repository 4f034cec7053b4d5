#pragma once

#include "toolkit/Form.h"

class QLabel;
class QPushButton;

// The About window: the program's title, version and author, shown modally over the main
// window. Enter or its OK button closes it; Esc does not.
class frmAbout : public toolkit::Form {
    Q_OBJECT
public:
    explicit frmAbout(QWidget* owner = nullptr);
    ~frmAbout() override;

    // Controls, each also carrying its name as its Qt object name (lbl0..lbl3 for lbl[0..3]).
    QPushButton* cmdOK;
    QLabel* Image1;
    QLabel* lbl[4];

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void cmdOK_Click();

private:
    // The load handler, run each time the window is shown.
    void Form_Load();
};
