#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <utility>

// A first-in, first-out queue with its own lock. A queue that nobody empties is dropped whole
// when it already holds more than kMaxItems, which bounds its memory.
template <typename T>
class StoreData {
public:
    static constexpr size_t kMaxItems = 100000;

    StoreData() = default;
    StoreData(const StoreData&) = delete;
    StoreData& operator=(const StoreData&) = delete;
    virtual ~StoreData() { clear(); }

    int push(T item) {
        std::lock_guard<std::mutex> lock(mutex);
        if (list.size() > kMaxItems) {
            list.clear();
        }
        list.push_back(std::move(item));
        return 0;
    }

    // True when the queue was empty (out untouched); otherwise moves the oldest item to out.
    bool pop(T& out) {
        std::lock_guard<std::mutex> lock(mutex);
        if (list.empty()) {
            return true;
        }
        out = std::move(list.front());
        list.pop_front();
        return false;
    }

    void clear() {
        std::lock_guard<std::mutex> lock(mutex);
        list.clear();
    }

    size_t size() {
        std::lock_guard<std::mutex> lock(mutex);
        return list.size();
    }

protected:
    std::mutex mutex;
    std::list<T> list;
};
