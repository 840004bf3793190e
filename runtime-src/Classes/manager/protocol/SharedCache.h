#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/NamedMutex.h"
#include "platform/SharedMemory.h"

// A store of text pairs that the main process and its room processes share.
//
// The store is the JSON object text of the whole map (see JsonStringMap.h) in named shared
// memory, followed by zero bytes up to its end, guarded by a named mutex; each process keeps a
// local copy of the map. A cache whose init() failed works as a map local to its process.
// Used on one thread.
class SharedCache {
public:
    static constexpr int32_t kDefaultSize = 4096;

    SharedCache() = default;
    ~SharedCache();
    SharedCache(const SharedCache&) = delete;
    SharedCache& operator=(const SharedCache&) = delete;

    // Creates (creator) or opens the store of `size` bytes (4096 when below 1). A creator
    // ignores `id` and picks one that no other live cache uses; an opener opens the cache of
    // `id`. True when the store is mapped. A cache that is open is closed first.
    bool init(bool creator, int32_t size, int32_t id);
    // Removes the stores and lock files of this user's caches whose holders have all died
    // (killed processes leave them behind); every creator does so, so they never pile up.
    static void removeAbandoned();
    // The creator's chosen id, or the id an opener was given.
    int32_t getId() const { return _id; }
    // Sets the pair, or erases the key when `value` is "" or "{}", in the store as it is now,
    // and publishes the result. A change whose text would not fit is refused.
    void setCacheData(const std::string& key, std::string value);
    // Refreshes the local map from the store and returns the value of `key`, "" when absent.
    std::string getCacheData(const std::string& key);
    // Releases the store and the mutex and empties the local map.
    void close();

private:
    // The bytes of the store this process may write: never past the end of the mapping.
    size_t writableSize() const;
    // Replaces the local map by the map of a non-empty store text.
    void refreshFrom(std::string text);
    // Changes one pair of the local map and publishes it; undone when the text does not fit.
    // Needs the mutex when the store is mapped; `oldLength` is the store's text length.
    void applyChange(const std::string& key, std::string value, size_t oldLength);
    // The store's text, up to its first zero byte. Needs the mutex.
    std::string readStore() const;
    // Replaces the store's text with `text`, which fits. Needs the mutex.
    void writeStore(const std::string& text, size_t oldLength);

    bool _creator = false;
    platform::SharedMemory _mapping;
    std::map<std::string, std::string> _localMap;
    // The store text that _localMap was last read from or written as: an unchanged store is
    // not parsed again.
    std::string _storeText;
    platform::NamedMutex _mutex;
    int32_t _size = kDefaultSize;
    std::string _mappingName;
    std::string _mutexName;
    int32_t _id = 0;
};
