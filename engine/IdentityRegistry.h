// Identities for objects that outside text names by number ("memory:17", "-f waveinput -i 3").
// A number is only ever looked up here, never turned into an address, so a stale or forged
// identity finds nothing instead of reaching freed memory. The registry holds weak
// references: whoever uses a found object keeps it alive for as long as it needs it.
#pragma once

#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace ravel {

template <class T> class TIdentityRegistry {
public:
    // A fresh identity (> 0, never handed out before in this process while it can be
    // reached) naming object until Withdraw.
    int Publish(std::weak_ptr<T> object) {
        std::lock_guard<std::mutex> g(lock_);
        do {
            next_ = next_ >= INT_MAX ? 1 : next_ + 1;
        } while (objects_.count(next_) != 0);
        objects_[next_] = std::move(object);
        return next_;
    }

    void Withdraw(int identity) {
        std::lock_guard<std::mutex> g(lock_);
        objects_.erase(identity);
    }

    // The live object named by identity, or null.
    std::shared_ptr<T> Find(int identity) {
        std::lock_guard<std::mutex> g(lock_);
        auto it = objects_.find(identity);
        if (it == objects_.end())
            return nullptr;
        std::shared_ptr<T> object = it->second.lock();
        if (!object)
            objects_.erase(it);
        return object;
    }

private:
    std::mutex lock_;
    std::map<int, std::weak_ptr<T>> objects_;
    int next_ = 0;
};

// Reads text as a whole decimal number (optional leading '-', no blanks, no overflow).
inline bool ParseDecimal(const std::string& text, std::int64_t& value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && text[i] == '-') {
        negative = true;
        ++i;
    }
    if (i == text.size())
        return false;
    std::int64_t v = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c < '0' || c > '9')
            return false;
        if (v > (INT64_MAX - (c - '0')) / 10)
            return false;
        v = v * 10 + (c - '0');
    }
    value = negative ? -v : v;
    return true;
}

} // namespace ravel
