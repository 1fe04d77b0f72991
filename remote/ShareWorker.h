#pragma once
// Runs the share's calls one after another on a thread of their own, so that the runner's window
// keeps answering (Cancel, the progress bar, the limits it counts) while the share takes its time:
// a server that hangs holds one call for up to the share layer's timeout.
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>

#include "remote/ShareClient.h"

class ShareWorker {
public:
    explicit ShareWorker(std::unique_ptr<ShareClient> client);
    // Disconnects the share and ends the thread: waits for it when no call runs; when one still
    // does (a share that does not answer), leaves the thread to disconnect and end by itself.
    ~ShareWorker();
    ShareWorker(const ShareWorker &) = delete;
    ShareWorker &operator=(const ShareWorker &) = delete;

    // Runs call(client) on the share's thread, after the calls asked for before; then done(result)
    // on receiver's thread, unless receiver is gone by then.
    template <class Result>
    void Run(QObject *receiver, std::function<Result(ShareClient &)> call, std::function<void(Result)> done)
    {
        QPointer<QObject> target(receiver);
        Post([target, call = std::move(call), done = std::move(done)](ShareClient &client) {
            auto result = std::make_shared<Result>(call(client));
            // Whether the receiver is still there is asked on the application's thread, where it
            // would be destroyed.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [target, done, result] {
                    if (target)
                        done(std::move(*result));
                },
                Qt::QueuedConnection);
        });
    }
    // Runs call(client) on the share's thread and tells nobody.
    void Post(std::function<void(ShareClient &)> call);
    // When the server last answered anything (ShareClient::SteadyNowMs; 0: never).
    qint64 LastHeardMs() const;

    // How many threads of workers already destroyed are still inside a call of the share. A
    // process that ends while one is must end without tearing down what that call uses.
    static int Lingering();

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<std::atomic<qint64>> heartbeat_ = std::make_shared<std::atomic<qint64>>(0);
};
