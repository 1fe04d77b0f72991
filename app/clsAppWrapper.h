#pragma once
// One instance of OrvexLink works at a time. The first start of a user in a program folder takes
// the instance lock and listens on a local server; a later start is a second instance: it hands
// its command line to the first over a local socket and ends.
//
// The exchange keeps the three messages of the hand-over in their order, each a frame of texts:
//   second -> first  "WM_ASK_HWND_MSG_STR Orvex Deru DO", process id
//   first -> second  "WM_SET_HWND_MSG_STR Orvex Deru DO", process id
//   second -> first  "WM_CMDLINE_READY_MSG_STR Orvex Deru DO", "convert", in, out, log, database
//                    (or "activate": bring the first instance's window to the front)
//   first -> second  "WM_CMDLINE_READY_MSG_STR Orvex Deru DO", "0" or "1", sent when the
//                    conversion has ended (1: no answer written)
//
// In the first instance the handed-over conversions wait in arrival order and run one at a time,
// never inside another conversion or a running function of the window; each uses the values it
// carried. Before the first instance ends it stops listening and runs every conversion that has
// reached it; a start that finds nobody listening any more waits for the instance lock and becomes
// the first instance itself, so no conversion is lost.
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <deque>
#include <functional>
#include <list>
#include <memory>

#include "CommandLineRun.h"

class QLocalSocket;
class frmMain;

class clsAppWrapper : public QObject {
    Q_OBJECT
public:
    clsAppWrapper();
    ~clsAppWrapper() override;

    // The name of the local server: one per user and program folder.
    static QString ServerName();
    static QString MessageName(const char *prefix);
    // What the server listens on: on Unix a socket in the user's private folder.
    static QString ListenName();
    // The instance lock beside it.
    static QString LockFilePath();

    // Decides between first and second instance. True in a first instance, which then listens;
    // false in a second one (see IsSecondInstance) or when the server cannot be set up
    // (errorMsg not empty; nothing stored).
    bool Initialize(frmMain &appForm, QString &errorMsg);
    bool IsSecondInstance() const { return isSecondInstance_; }

    // Second instance: hands the process's command line over and returns the exit code (the
    // conversion's: 0 when its answer was written, 1 otherwise; 0 for an activation), or
    // kBecameFirst when the first instance ended meanwhile and this one now listens in its place.
    static constexpr int kBecameFirst = -1;
    int RelayCommandLine();

    // First instance: handed-over conversions may run from now on (the window is initialised).
    void SetReady();
    // Runs the instance's own conversion; handed-over ones wait until it has ended.
    bool RunOwnConversion(const std::function<bool()> &conversion);
    // Stops listening and runs every conversion that reached this instance, then returns.
    void StopAndDrain();
    // Runs the waiting conversions as soon as nothing else runs.
    void ScheduleQueue();
    // Handed-over conversions that wait for their turn.
    int PendingConversions() const { return int(queue_.size()); }

signals:
    void clientsChanged();

private:
    struct Client;
    void OnNewConnection();
    void OnClientData(Client *client);
    void OnClientGone(Client *client);
    void RunQueue();
    bool CanRunRelayed() const;
    int RunRelayed(const modNational::CommandLineOptions &values);
    void Activate();
    void RemoveClient(Client *client);

    bool isSecondInstance_ = false;
    bool ready_ = false;
    bool converting_ = false;
    bool queueScheduled_ = false;
    QPointer<frmMain> appForm_;
    std::unique_ptr<QLockFile> instanceLock_;
    QLocalServer server_;
    std::list<std::shared_ptr<Client>> clients_;
    std::deque<std::shared_ptr<Client>> queue_;
};
