#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <utility>

// A first-in, first-out queue with its own lock. A queue that nobody empties is dropped whole
// when it already holds more than kMaxItems, which bounds its memory. It also keeps the summed
// weight of its items (what weightOf says each one counts), for owners that bound it by size.
template <typename T>
class StoreData {
public:
    static constexpr size_t kMaxItems = 100000;

    StoreData() = default;
    StoreData(const StoreData&) = delete;
    StoreData& operator=(const StoreData&) = delete;
    virtual ~StoreData() { clear(); }

    int push(T item) {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_list.size() > kMaxItems) {
            _list.clear();
            _weight = 0;
        }
        _weight += weightOf(item);
        _list.push_back(std::move(item));
        return 0;
    }

    // True when the queue was empty (out untouched); otherwise moves the oldest item to out.
    bool pop(T& out) {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_list.empty()) {
            return true;
        }
        _weight -= weightOf(_list.front());
        out = std::move(_list.front());
        _list.pop_front();
        return false;
    }

    void clear() {
        std::lock_guard<std::mutex> lock(_mutex);
        _list.clear();
        _weight = 0;
    }

    size_t size() {
        std::lock_guard<std::mutex> lock(_mutex);
        return _list.size();
    }

    size_t weight() {
        std::lock_guard<std::mutex> lock(_mutex);
        return _weight;
    }

protected:
    // What one item counts towards weight(): nothing, unless a queue says otherwise.
    virtual size_t weightOf(const T& /*item*/) const { return 0; }

    std::mutex _mutex;
    std::list<T> _list;
    size_t _weight = 0;  // guarded by _mutex
};
