/*
 * Runs queued share calls on one thread that owns the client. Post appends a call under the mutex
 * and wakes the thread, and Loop takes the calls in order, running each with the lock released.
 * The destructor clears the queue and sets stop. When a call is still running, the destructor
 * detaches the thread and counts it in lingering; the thread then disconnects, drops the client
 * and takes itself off the count.
 */
#include "remote/ShareWorker.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// Threads of destroyed workers that were inside a call when their worker went. The destructor
// raises it, and the thread lowers it once its client is gone.
std::atomic<int> lingering{0};

}  // namespace

struct ShareWorker::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void(ShareClient &)>> calls;
    bool running = false;  // a call is under way
    bool stop = false;
    bool left = false;  // the worker is gone, the thread ends by itself
    std::unique_ptr<ShareClient> client;
    std::thread thread;

    void Loop()
    {
        std::unique_lock lock(mutex);
        while (true) {
            // The loop ends only on an empty queue. Because the destructor clears the queue before
            // it sets stop, the loop ends at once after it.
            wake.wait(lock, [this] { return stop || !calls.empty(); });
            if (calls.empty())
                break;
            auto call = std::move(calls.front());
            calls.pop_front();
            running = true;
            // The lock is released for the call, so Post and the destructor need not wait for a
            // share that hangs.
            lock.unlock();
            call(*client);
            lock.lock();
            running = false;
        }
        // Disconnect may wait on the server too, so it runs without the lock.
        lock.unlock();
        client->Disconnect();
        client.reset();
        // The destructor sets left under this mutex, so relocking decides without a race whether
        // this thread was counted.
        lock.lock();
        if (left)
            --lingering;
    }
};

ShareWorker::ShareWorker(std::unique_ptr<ShareClient> client) : shared_(std::make_shared<Shared>())
{
    shared_->client = std::move(client);
    // The worker and the client share the heartbeat, so LastHeardMs reads it without the mutex.
    shared_->client->SetHeartbeat(heartbeat_);
    // The thread holds the shared part, so it may outlive the worker.
    shared_->thread = std::thread([shared = shared_] { shared->Loop(); });
}

ShareWorker::~ShareWorker()
{
    std::unique_lock lock(shared_->mutex);
    // Calls not begun yet are answered by nobody now.
    shared_->calls.clear();
    shared_->stop = true;
    shared_->wake.notify_all();
    // The thread sets running under this same lock, so a call either is counted as lingering here
    // or has already ended, and join cannot block on it.
    if (shared_->running) {
        shared_->left = true;
        ++lingering;
        lock.unlock();
        shared_->thread.detach();
        return;
    }
    lock.unlock();
    shared_->thread.join();
}

void ShareWorker::Post(std::function<void(ShareClient &)> call)
{
    std::lock_guard lock(shared_->mutex);
    shared_->calls.push_back(std::move(call));
    shared_->wake.notify_all();
}

int ShareWorker::Lingering() { return lingering.load(); }

qint64 ShareWorker::LastHeardMs() const { return heartbeat_->load(); }
