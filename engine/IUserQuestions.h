#pragma once

#include <QString>

// The questions the window asks before it throws rows away. Tests answer
// them without a dialog.
class IUserQuestions
{
public:
    virtual ~IUserQuestions() = default;

    // A question with the buttons 是 and 否; true for 是.
    virtual bool askYesNo(const QString &question) = 0;
};
