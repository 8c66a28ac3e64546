#pragma once
// Ctrl+C and a termination request (SIGINT, SIGTERM) as a Qt signal, for
// the headless commands.
//
// The default action ends the process on the spot: a run stopped that way
// leaves its statuses in the delivery journal only and its log nowhere.
// Caught, the request ends the run at once, as closing its window does,
// and the command saves the document as after any run. A second request is
// not caught: it ends the process at once, as the user then expects.

#include <QObject>

class StopSignals : public QObject {
    Q_OBJECT
public:
    /// Catches SIGINT and SIGTERM while it lives (one instance at a time);
    /// the earlier handlers come back when it is destroyed.
    StopSignals();
    ~StopSignals() override;
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

Q_SIGNALS:
    /// The first request, delivered by the event loop.
    void stopRequested();

private:
    void onRequest();

    int m_pipe[2] = {-1, -1}; ///< the handler writes, the event loop reads
};
