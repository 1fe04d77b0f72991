#pragma once
// The first start of a user in a program folder takes the instance lock and listens on a local
// server; a later start of the user is a second instance: it hands its command line to the first
// over a local socket and ends. What keeps two conversions apart is not this hand-over but the
// program folder's own lock (WorkingFilesLock), which every conversion takes whoever runs it.
//
// The exchange keeps the three messages of the hand-over in their order, each a frame of texts
// (a frame has a size limit, and its texts are counted):
//   second -> first  "WM_ASK_HWND_MSG_STR Orvex Deru DO", process id
//   first -> second  "WM_SET_HWND_MSG_STR Orvex Deru DO", process id
//   second -> first  "WM_CMDLINE_READY_MSG_STR Orvex Deru DO", "convert", in, out, log, database,
//                    the start's current folder (or "activate": bring the first instance's
//                    window to the front)
//   first -> second  "WM_CMDLINE_READY_MSG_STR Orvex Deru DO", "started", when its conversion
//                    begins, then the same name with "0" or "1" and the reason of a 1, sent when
//                    the conversion has ended (1: no answer written); before either, once, the
//                    same name with "waiting" and why, when the conversion will wait for the
//                    program folder's lock, which another process holds
//
// A handed-over conversion waits for the program folder's lock at most one wait limit from the
// moment it was handed over, however long it waited for its turn (as a start's own conversion
// does from the start's beginning): a start's whole run is bounded.
//
// Both ends believe only a peer run by their own user, and the lock and the socket live in a
// folder nobody else may enter, found the same way in every session of the user. The hand-over
// only saves a start its own process: a start that finds no such folder, cannot make the lock or
// listen, meets a server of another user, or an instance that holds the lock and does not answer,
// works on its own, as a first instance without a server, and notes why in the program log; its
// conversion waits for the program folder's lock like every other.
//
// In the first instance the handed-over conversions wait in arrival order and run one at a time,
// never inside another conversion or a running function of the window; each uses the values it
// carried. A connection that owes a frame for longer than a time limit is closed. The first
// instance listens again when its server fails or its socket file is removed or replaced, and
// takes its lock again when the lock file is removed; when another instance has taken that lock
// meanwhile, it stops listening and leaves the hand-over to that one. Before it ends it
// runs every conversion that has reached it; a start that asks from then on is held until the
// queue is done and is then let go: it takes the lock and becomes the first instance itself.
// A start whose instance ends before its conversion began does the same; one whose conversion
// was cut off says so and ends with 1.
#include <QLocalServer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <deque>
#include <functional>
#include <list>
#include <memory>

#include "national/CommandLineRun.h"
#include "app/StartOptions.h"
#include "platform/FileLock.h"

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
    // What the server listens on: on Unix a socket in the user's private folder (empty when
    // there is no such folder).
    static QString ListenName();
    // The instance lock beside it.
    static QString LockFilePath();

    // Decides between first and second instance. True in a first instance, which then listens,
    // or works alone where the hand-over cannot be set up; false in a second one.
    bool Initialize(frmMain &appForm);
    bool IsSecondInstance() const { return isSecondInstance_; }

    // Second instance: hands the options of the process's command line over and returns the exit
    // code (the conversion's: 0 when its answer was written, 1 otherwise; 0 for an activation), or
    // kBecameFirst when this start goes on as a first instance: the first one ended before it
    // ran this start's conversion and this one now listens in its place, or the server is not
    // its own user's, or cannot be reached or replaced, and this one works alone.
    static constexpr int kBecameFirst = -1;
    int RelayCommandLine(const StartOptions &start);

    // First instance: handed-over conversions may run from now on (the window is initialised).
    void SetReady();
    // Runs the instance's own conversion; handed-over ones wait until it has ended.
    bool RunOwnConversion(const std::function<bool()> &conversion);
    // Runs every conversion that reached this instance, stops listening and lets go of the
    // starts that are still waiting, then returns.
    void StopAndDrain();
    // Runs the waiting conversions as soon as nothing else runs.
    void ScheduleQueue();
    // Handed-over conversions that wait for their turn.
    int PendingConversions() const { return int(queue_.size()); }

    // The bytes of one frame: its size, then the number of texts and each text.
    static QByteArray Frame(const QStringList &texts);
    // How long a connection may owe its next frame before it is closed.
    static void SetClientTimeLimit(std::chrono::milliseconds limit);

signals:
    void clientsChanged();

private:
    struct Client;
    // The instance lock is this start's: it listens, or works alone where it cannot.
    void BecomeFirst();
    // Gives up the hand-over for this run; the program log says why.
    void WorkAlone(const QString &reason);
    bool Listen(QString *problem);
    void StopListening();
    void CheckListening();
    void OnNewConnection();
    // The handlers of a start's connection. A client is held by shared pointers: whoever works
    // on one holds it, since the start may go during any write to it, and with it the socket and
    // its timer.
    void OnClientData(const std::shared_ptr<Client> &client);
    void OnClientGone(const std::shared_ptr<Client> &client);
    void DropClient(const std::shared_ptr<Client> &client);
    // Writes a frame to the start; false when it is gone (then or before): its socket is gone.
    bool Send(const std::shared_ptr<Client> &client, const QStringList &frame);
    void RunQueue();
    bool CanRunRelayed() const;
    int RunRelayed(const modNational::CommandLineOptions &values, const QString &folder, QString &reason);
    void Activate();
    // Tells each start whose conversion waits here, and was not told yet, that it waits for the
    // program folder's lock and how long at most.
    void TellWhyTheyWait();
    void RemoveClient(const std::shared_ptr<Client> &client);

    bool isSecondInstance_ = false;
    bool ready_ = false;
    bool converting_ = false;
    bool queueScheduled_ = false;
    bool draining_ = false;
    QString listenName_;
    QPointer<frmMain> appForm_;
    std::unique_ptr<Platform::LockFile> instanceLock_;
    QByteArray socketIdentity_;  // of the socket file this instance made
    QLocalServer server_;
    QTimer listenCheck_;
    std::list<std::shared_ptr<Client>> clients_;
    std::deque<std::shared_ptr<Client>> queue_;
    std::shared_ptr<Client> running_;  // the handed-over conversion that runs now
};
