#include "app/Application.h"

#include <QApplication>

#include "app/Unit1.h"

int Application::run(int argc, char *argv[])
{
    // Qt WebEngine shares its GL contexts with the widgets; this has to be
    // said before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    TForm1 form;
    form.show();
    return app.exec();
}
