/*
 * Tests the export dialogs on a plain parent widget: the save-file question and the progress
 * dialog. Modal dialogs are driven from inside their own event loops by whenShown, which polls the
 * top-level widgets on a timer until one of the wanted type is visible. The progress tests check
 * that the dialog is not modal and follows setProgress. They also check that it calls its cancel
 * callback once on the cancel button, and not at all when it is hidden after reaching its maximum.
 */
#include "app/ExportDialogs.h"

#include "BrowserTestSupport.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

template <typename T> T *shownTopLevel()
{
    // Hidden dialogs left over from an earlier step are passed over, and null is returned when
    // nothing visible matches.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *found = qobject_cast<T *>(widget); found && found->isVisible())
            return found;
    }
    return nullptr;
}

// Runs `act` on the first visible top-level T once it shows, from inside the
// dialog's own event loop.
template <typename T> void whenShown(const std::function<void(T *)> &act, int triesLeft = 200)
{
    // Polls every 50 ms, 201 times at most with the default, about ten seconds. If nothing shows
    // by then, act is never called and the test goes on without it. act is copied into the lambda,
    // so the caller's function object may end first.
    QTimer::singleShot(50, [act, triesLeft] {
        if (T *widget = shownTopLevel<T>())
            act(widget);
        else if (triesLeft > 0)
            whenShown<T>(act, triesLeft - 1);
    });
}

class ExportDialogsTest : public testing::Test
{
protected:
    // Declared before dialogs, so it exists when dialogs is built with its address and is
    // destroyed after it.
    QWidget window;
    ExportDialogs dialogs { &window };
};

// The dialog adds "csv" to a bare name and then asks about replacing the file
// that will really be written.
TEST_F(ExportDialogsTest, SaveQuestionAddsTheSuffixBeforeAskingToReplace)
{
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("result.csv"));
    {
        QFile file(existing);
        // An existing empty file, so that saving as "result" raises the replace question.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QString question;
    whenShown<QFileDialog>([&](QFileDialog *dialog) {
        // Armed inside the file dialog and before accept, so it is already polling when the
        // question box opens in its own loop.
        whenShown<QMessageBox>([&](QMessageBox *box) {
            question = box->text();
            box->button(QMessageBox::Yes)->click();
        });
        // As a user would: type the bare name and press save.
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(QStringLiteral("result"));
        // Invoked directly, so the dialog takes the typed name as if save had been pressed.
        QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    });
    // Blocks until both dialogs are done; the result is the path with the suffix added.
    const QString chosen = dialogs.saveFileName(QStringLiteral("导出到CSV"),
        dir.filePath(QStringLiteral("a.csv")), QStringLiteral("CSV 文件 (*.csv)"), QStringLiteral("csv"));
    EXPECT_EQ(chosen, existing);
    EXPECT_TRUE(question.contains(QStringLiteral("result.csv"))) << question.toStdString();
}

TEST_F(ExportDialogsTest, ProgressLeavesTheWindowUsableAndCanBeCancelled)
{
    int cancels = 0;
    dialogs.showProgress(QStringLiteral("导出到vcf"), 20000, [&cancels] { ++cancels; });
    // showProgress returns without blocking, so the dialog can be looked up at once.
    auto *progress = shownTopLevel<QProgressDialog>();
    ASSERT_NE(progress, nullptr);
    EXPECT_FALSE(progress->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(progress->maximum(), 20000);
    dialogs.setProgress(5000);
    EXPECT_EQ(progress->value(), 5000);

    // The first push button found is taken as the cancel button.
    auto *cancel = progress->findChild<QPushButton *>();
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    EXPECT_EQ(cancels, 1);
    dialogs.hideProgress();
    pumpEvents(100);
    EXPECT_EQ(shownTopLevel<QProgressDialog>(), nullptr);
    EXPECT_EQ(cancels, 1) << "closing after the end is no second cancel";
}

TEST_F(ExportDialogsTest, HidingAFinishedProgressIsNoCancel)
{
    int cancels = 0;
    dialogs.showProgress(QStringLiteral("导出到CSV"), 15000, [&cancels] { ++cancels; });
    ASSERT_NE(shownTopLevel<QProgressDialog>(), nullptr);
    dialogs.setProgress(15000);
    dialogs.hideProgress();
    pumpEvents(100);
    EXPECT_EQ(shownTopLevel<QProgressDialog>(), nullptr);
    EXPECT_EQ(cancels, 0);
}

} // namespace
