#pragma once

#include <QString>

// The parts of the window the version check and the maker's links reach.
class IVersionWindow
{
public:
    virtual ~IVersionWindow() = default;

    // The "有新版本" link, hidden until a different version is seen.
    virtual QString newVersionCaption() const = 0;
    virtual void showNewVersion(const QString &caption) = 0;
    // Opens an address in the user's default web browser.
    virtual void openUrl(const QString &url) = 0;
    // A line of diagnostics for a developer's eyes; it changes nothing.
    virtual void log(const QString &line) = 0;
};
