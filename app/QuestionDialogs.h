#pragma once

#include "engine/IUserQuestions.h"

class QWidget;

// The window's questions as message boxes with the buttons 是 and 否.
class QuestionDialogs final : public IUserQuestions
{
public:
    explicit QuestionDialogs(QWidget *parent);

    bool askYesNo(const QString &question) override;

private:
    QWidget *m_parent;
};
