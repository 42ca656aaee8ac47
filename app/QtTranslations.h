#pragma once

#include <QString>

class QCoreApplication;
class QTranslator;

// Qt's own texts (the file dialog, standard buttons, the context menus of the
// text boxes) in Chinese like the rest of the window, from the translations
// Debian ships in qt6-translations-l10n.
namespace QtTranslations {
// The folder Qt was built to look in for its translations.
QString defaultFolder();
// Loads Qt's Chinese translation from the folder and hands it to the
// application, which owns it; the answer is the translator installed. Without
// the file (the package is not installed) nothing changes and the answer is
// null: Qt's dialogs stay English, and the program runs on.
QTranslator *install(QCoreApplication &app, const QString &folder = defaultFolder());
} // namespace QtTranslations
