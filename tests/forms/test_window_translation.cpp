// Qt's own dialog texts under a Chinese locale: the program loads Qt's translation at start.

#include "test_window_fixture.h"

#include "app/Startup.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

namespace window_test {
namespace {

// Puts Qt's Chinese texts in place for one test at a time and removes them afterwards, so that
// later tests in the same binary see the default texts again.
class QtTranslation : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        m_translator = startup::LoadQtTranslation(QLocale(QLocale::Chinese, QLocale::China));
        ASSERT_NE(m_translator, nullptr)
            << "Qt's translations (qt6-translations-l10n) are not installed";
    }
    void TearDown() override {
        // TearDown runs even when the assertion in SetUp has failed, so the pointer can be null
        // here.
        if (m_translator) {
            QCoreApplication::removeTranslator(m_translator);
            delete m_translator;
        }
        WindowTest::TearDown();
    }

    QTranslator* m_translator = nullptr;
};

TEST_F(QtTranslation, MessageBoxButtonsReadInChinese) {
    // The box is built after SetUp has loaded the translation, because the standard buttons take
    // their texts when they are created. It is not shown.
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Vespra"),
                    QStringLiteral("查找文件时出错"),
                    QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));
    EXPECT_EQ(box.button(QMessageBox::Yes)->text(), QStringLiteral("是(&Y)"));
    EXPECT_EQ(box.button(QMessageBox::No)->text(), QStringLiteral("否(&N)"));
}

} // namespace
} // namespace window_test
