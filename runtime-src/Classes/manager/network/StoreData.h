#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <utility>

// A first-in, first-out queue with its own lock. It is full at kMaxItems items (a derived
// queue may add bounds of its own); nothing queued is ever dropped for it: owners that must
// bound a queue check full() and hold back, or use pushUnlessFull and report the refusal.
template <typename T>
class StoreData {
public:
    static constexpr size_t kMaxItems = 100000;

    StoreData() = default;
    StoreData(const StoreData&) = delete;
    StoreData& operator=(const StoreData&) = delete;
    virtual ~StoreData() { clear(); }

    // Appends the item, full or not; always 0.
    int push(T item) {
        std::lock_guard<std::mutex> lock(_mutex);
        append(std::move(item));
        return 0;
    }

    // Appends the item unless the queue is full: 0 queued, 1 refused (the item is dropped).
    int pushUnlessFull(T item) {
        std::lock_guard<std::mutex> lock(_mutex);
        if (fullLocked()) {
            return 1;
        }
        append(std::move(item));
        return 0;
    }

    // True when the queue was empty (out untouched); otherwise moves the oldest item to out.
    bool pop(T& out) {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_list.empty()) {
            return true;
        }
        removed(_list.front());
        out = std::move(_list.front());
        _list.pop_front();
        return false;
    }

    void clear() {
        std::lock_guard<std::mutex> lock(_mutex);
        _list.clear();
        cleared();
    }

    size_t size() {
        std::lock_guard<std::mutex> lock(_mutex);
        return _list.size();
    }

    bool full() {
        std::lock_guard<std::mutex> lock(_mutex);
        return fullLocked();
    }

protected:
    // The hooks of derived queues that keep totals; called with _mutex held.
    virtual bool fullLocked() const { return _list.size() >= kMaxItems; }
    virtual void added(const T& /*item*/) {}
    virtual void removed(const T& /*item*/) {}
    virtual void cleared() {}

    std::mutex _mutex;
    std::list<T> _list;

private:
    void append(T item) {
        added(item);
        _list.push_back(std::move(item));
    }
};
