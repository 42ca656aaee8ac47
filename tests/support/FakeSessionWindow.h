#pragma once

#include "engine/ISessionWindow.h"
#include "support/FakeRunInputs.h"

#include <QStringList>

// Answers the resume question with `answer` and keeps what was shown; with
// `controls` set, run settings land in those fake controls as in the window.
class FakeSessionWindow final : public ISessionWindow
{
public:
    FakeRunInputs *controls = nullptr;
    bool answer = true;
    QStringList questions;
    QStringList notices;
    QList<SessionRun> settingsShown;

    void showRunSettings(const SessionRun &run) override
    {
        settingsShown.append(run);
        if (!controls)
            return;
        controls->provider = run.site;
        controls->city = run.region;
        controls->keyword = run.keyword;
        controls->exclude = run.exclude;
        controls->checkBox1 = run.mobileOnly;
        controls->checkBox2 = run.requireContact;
    }
    bool askResume(const QString &question) override
    {
        questions.append(question);
        return answer;
    }
    void showNotice(const QString &text) override { notices.append(text); }
};
