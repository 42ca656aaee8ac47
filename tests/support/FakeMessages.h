#pragma once

#include "engine/IMessages.h"

#include <QStringList>

// Keeps the message boxes shown and the log lines written.
class FakeMessages final : public IMessages
{
public:
    QStringList boxes;
    QStringList log;

    void showMessage(const QString &text) override { boxes.append(text); }
    void addMemoLog(const QString &line, int) override { log.append(line); }
};
