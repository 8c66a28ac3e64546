#pragma once
// The Qt application object of the desktop program. Qt does not let an
// exception unwind through its event loop, so a failure that no handler
// caught ends here: it is written to the error log under
// "[Main] UnhandledException (event)" and the program keeps running.

#include <QApplication>

class ShellApplication : public QApplication {
    Q_OBJECT
public:
    ShellApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
