#pragma once

#include "engine/IUserQuestions.h"

#include <QStringList>

// Answers every question with `answer` and keeps what was asked, in order.
class FakeUserQuestions final : public IUserQuestions
{
public:
    bool answer = true;
    QStringList asked;

    bool askYesNo(const QString &question) override
    {
        asked.append(question);
        return answer;
    }
};
