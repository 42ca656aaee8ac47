#pragma once

#include "engine/Collector.h"
#include "engine/RunProgress.h"
#include "engine/RunSettings.h"

#include <QList>
#include <QStringList>

// Keeps what the collector told its front: the boxes and notices it asked
// for, the log, the settings it presented, the resume offers, the searches
// reported and the runs ended. With `resumeAnswer` set, an offer is answered
// at once, as a window's box would be.
class CollectorSignals
{
public:
    explicit CollectorSignals(Collector &collector)
    {
        QObject::connect(
            &collector, &Collector::message, &collector, [this](const QString &text) { boxes.append(text); });
        QObject::connect(&collector, &Collector::notice, &collector,
            [this](const QString &text) { notices.append(text); });
        QObject::connect(
            &collector, &Collector::logLine, &collector, [this](const QString &line) { log.append(line); });
        QObject::connect(&collector, &Collector::settingsPresented, &collector,
            [this](const RunSettings &settings) { settingsShown.append(settings); });
        QObject::connect(
            &collector, &Collector::resumeOffered, &collector, [this, &collector](const QString &question) {
                questions.append(question);
                if (answerOffers)
                    collector.answerResume(resumeAnswer);
            });
        QObject::connect(&collector, &Collector::searchReported, &collector,
            [this](const SearchReport &report) { reports.append(report); });
        QObject::connect(&collector, &Collector::runEnded, &collector,
            [this](RunEnding ending) { endings.append(ending); });
        QObject::connect(&collector, &Collector::stateChanged, &collector,
            [this](CollectorState state) { states.append(state); });
    }

    bool answerOffers = true;
    bool resumeAnswer = true;

    QStringList boxes;
    QStringList notices;
    QStringList log;
    QStringList questions;
    QList<RunSettings> settingsShown;
    QList<SearchReport> reports;
    QList<RunEnding> endings;
    QList<CollectorState> states;
};
