#pragma once

#include <QString>

// What the run tells the user, and the developer's diagnostic log.
class IMessages
{
public:
    virtual ~IMessages() = default;

    // A message box captioned "提示" with an information icon.
    virtual void showMessage(const QString &text) = 0;
    // addMemoLog: diagnostics only, never changes a run.
    virtual void addMemoLog(const QString &line, int level) = 0;
};
