#pragma once

#include <QObject>

class QSocketNotifier;

namespace platform {

// Handles SIGTERM, SIGINT and SIGHUP (session logout, Ctrl+C in a terminal). From
// construction until setStarted() a signal ends the process at once, as it would without
// a handler: start-up has changed nothing yet and may be waiting on the system. After
// setStarted() it becomes an orderly QCoreApplication::quit(), so shutdown releases what
// start-up took; unless the event loop does not take it within a few seconds, or a second
// signal comes first: a loop held up inside the toolkit ends by the signal all the same.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    // Starts listening in the event loop; needs the application object.
    void watch();
    // Start-up is over: signals now quit the event loop.
    void setStarted();

private:
    QSocketNotifier *notifier_ = nullptr;
};

} // namespace platform
