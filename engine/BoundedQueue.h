// A blocking queue of fixed capacity between two threads of a conversion: the producer
// waits while it is full (back-pressure keeps memory bounded), the consumer while it is empty.
// Closing wakes both sides for good; what is still queued is dropped with the queue.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

namespace ravel {

template <typename T>
class TBoundedQueue {
public:
    explicit TBoundedQueue(std::size_t capacity) : capacity_(capacity ? capacity : 1) {}

    // False once the queue is closed: the item was not taken.
    bool Push(T&& item) {
        std::unique_lock<std::mutex> l(lock_);
        notFull_.wait(l, [this] { return closed_ || items_.size() < capacity_; });
        if (closed_)
            return false;
        items_.push_back(std::move(item));
        notEmpty_.notify_one();
        return true;
    }

    // False once the queue is closed.
    bool Pop(T& item) {
        std::unique_lock<std::mutex> l(lock_);
        notEmpty_.wait(l, [this] { return closed_ || !items_.empty(); });
        if (closed_)
            return false;
        item = std::move(items_.front());
        items_.pop_front();
        notFull_.notify_one();
        return true;
    }

    void Close() {
        std::deque<T> dropped;
        {
            std::lock_guard<std::mutex> g(lock_);
            closed_ = true;
            dropped.swap(items_);
        }
        notFull_.notify_all();
        notEmpty_.notify_all();
    }

private:
    const std::size_t capacity_;
    std::mutex lock_;
    std::condition_variable notFull_, notEmpty_;
    std::deque<T> items_; // lock_
    bool closed_ = false; // lock_
};

} // namespace ravel
