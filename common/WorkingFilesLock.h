#pragma once
// The lock of the program folder's working files ("~isoin.dat", "~isoout.dat", "isoin.kvt", the
// link logs, ...). Every conversion and every function of the window that uses them holds it, in
// whatever process, of whatever account and in whatever environment it runs: the lock is a file
// in the program folder itself ("OrvexLink.lock"), locked by the operating system, so two
// conversions never share the working files and a lock is never left behind by a process that
// ended. The hand-over between instances only saves a start its own process.
//
// Within one process the lock is held once however often it is taken: the instance itself runs
// its conversions one at a time, never inside a function that uses the working files.
//
// Only an account that may write the program folder can hold the lock (its file is of the
// folder's writers alone). Anyone who may write the folder can also remove the file; a holder
// whose file is no longer at the path has lost the lock (Lost) and stops before its next use of
// the working files, and the next holder waits until it has let go where the system lists locks.
#include <QDeadlineTimer>
#include <QString>
#include <chrono>
#include <functional>

class WorkingFilesLock {
public:
    // Takes the lock: at once when no other process holds it, else as soon as the holder lets
    // go, waiting up to WaitLimit(). While it waits, the status text, standard error and the
    // program log say once what holds it. When it cannot be had (the lock file cannot be made,
    // as in a program folder this user may not write, or the wait ran out), Held() is false and
    // Problem() says why in one line, which nobody has been told yet.
    WorkingFilesLock();
    ~WorkingFilesLock();  // lets go unless an outer holder in this process still holds it
    WorkingFilesLock(const WorkingFilesLock &) = delete;
    WorkingFilesLock &operator=(const WorkingFilesLock &) = delete;

    bool Held() const { return held_; }
    const QString &Problem() const { return problem_; }
    // Raises the problem as an error (70, permission denied) when the lock is not held.
    void Require() const;
    // Empty while the file at Path() is still the one this process holds its lock on; else why
    // the working files may no longer be used (the file was removed or replaced, and another
    // process may have taken a lock of its own), in one line.
    QString Lost() const;

    // The lock file: "OrvexLink.lock" in the program folder.
    static QString Path();
    // How long a conversion waits for another process's: longer than the herd system may take to
    // answer (AnswerTimeout, 600 seconds unless set), since that waits inside a conversion.
    static std::chrono::milliseconds WaitLimit();
    static void SetWaitLimit(std::chrono::milliseconds limit);  // tests

    // Within its scope no wait for the lock lasts beyond the given moment (nor beyond WaitLimit()
    // from its own beginning): a start's whole run waits for the lock at most one WaitLimit(),
    // however long it waited for its turn before.
    class WaitsEndBy {
    public:
        explicit WaitsEndBy(const QDeadlineTimer &end);
        ~WaitsEndBy();
        WaitsEndBy(const WaitsEndBy &) = delete;
        WaitsEndBy &operator=(const WaitsEndBy &) = delete;

    private:
        QDeadlineTimer was_;
    };

    // Told when a wait for another process's lock begins, with what holds it ("The working files
    // of the program folder are in use: its lock ... is held by ..."), and when it ends (empty).
    static void SetWaitObserver(std::function<void(const QString &)> observer);
    // The holder's text of the wait under way in this process; empty when none is.
    static const QString &CurrentWait();

private:
    bool held_ = false;
    QString problem_;
};
