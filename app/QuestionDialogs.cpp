#include "app/QuestionDialogs.h"

#include <QMessageBox>
#include <QPushButton>

QuestionDialogs::QuestionDialogs(QWidget *parent)
    : m_parent(parent)
{ }

bool QuestionDialogs::askYesNo(const QString &question)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("提示"), question,
        QMessageBox::Yes | QMessageBox::No, m_parent);
    // Throwing rows away is the answer that has to be chosen.
    box.setDefaultButton(QMessageBox::No);
    // Named here rather than left to Qt's translation, which may not be
    // installed and would add a mnemonic ("是(&Y)") besides.
    box.button(QMessageBox::Yes)->setText(QStringLiteral("是"));
    box.button(QMessageBox::No)->setText(QStringLiteral("否"));
    return box.exec() == QMessageBox::Yes;
}
