#include "app/Application.h"

#include <QApplication>
#include <QWidget>

int Application::run(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    QWidget placeholder;
    placeholder.show();
    return app.exec();
}
