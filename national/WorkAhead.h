#pragma once
// Work started early on a worker thread for a step that comes later: the step takes the result
// when its own inputs are still the ones the work was started for, and otherwise does the work
// itself, in place, where whatever fails is reported as it would have been. What the work reads
// must stay unchanged until it is taken, and must build nothing lazily on a read while others read
// it too (see docs/ARCHITECTURE.md, "Threads").
#include <functional>
#include <future>
#include <optional>
#include <utility>

template <class Inputs, class Result>
class WorkAhead {
public:
    // Starts work() on a thread of its own. cancel, when given, is called when the work is left
    // untaken, to end it early; the work is always waited for.
    template <class Work>
    WorkAhead(Inputs inputs, Work work, std::function<void()> cancel = {})
            : inputs_(std::move(inputs)),
              cancel_(std::move(cancel)),
              result_(std::async(std::launch::async, std::move(work)))
    {
    }
    ~WorkAhead()
    {
        if (!result_.valid())
            return;
        if (cancel_)
            cancel_();
        result_.wait();
    }
    WorkAhead(const WorkAhead &) = delete;
    WorkAhead &operator=(const WorkAhead &) = delete;

    // The result, once, when the work was started for these same inputs and succeeded; none
    // otherwise. Waits for the work to end.
    std::optional<Result> Take(const Inputs &inputs)
    {
        if (!result_.valid())
            return std::nullopt;
        try {
            Result result = result_.get();
            if (inputs == inputs_)
                return result;
        } catch (...) {
            // Left to the step itself, which reports the failure where it happens.
        }
        return std::nullopt;
    }

private:
    Inputs inputs_;
    std::function<void()> cancel_;
    std::future<Result> result_;
};
