#include "manager/protocol/SharedCache.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/CCLog.h"
#include "manager/protocol/JsonStringMap.h"

namespace {

// An id no other live cache uses: the creating process's id (below 2^22 on Linux) in the low
// bits, and a per-process count of creations above them, so several caches of one process differ
// too. Stays positive.
int32_t chooseCreatorId() {
    static std::atomic<uint32_t> creations{0};
    uint32_t sequence = creations.fetch_add(1) % 512;
    return static_cast<int32_t>((sequence << 22) | (static_cast<uint32_t>(getpid()) & 0x3FFFFF));
}

const char kMappingPrefix[] = "MemoryShare_";
const char kMutexPrefix[] = "MemoryShareMutex_";

std::string nameWithId(const char* prefix, int32_t id) {
    return std::string(prefix) + std::to_string(id);
}

bool isErasure(const std::string& value) {
    return value.empty() || value == "{}";
}

}  // namespace

void SharedCache::removeAbandoned() {
    platform::SharedMemory::removeAbandoned(kMappingPrefix);
    platform::NamedMutex::removeAbandoned(kMutexPrefix);
}

SharedCache::~SharedCache() {
    close();
}

bool SharedCache::init(bool creator, int32_t size, int32_t id) {
    close();
    _creator = creator;
    _size = size < 1 ? kDefaultSize : size;
    _id = creator ? chooseCreatorId() : id;
    _mappingName = nameWithId(kMappingPrefix, _id);
    _mutexName = nameWithId(kMutexPrefix, _id);
    if (creator) {
        removeAbandoned();
    }
    // Without the mutex the store could not be shared safely, so the cache stays local.
    if (_mutex.open(_mutexName) == platform::NamedMutex::OpenResult::kFailed) {
        cocos2d::log("SharedCache: cannot open mutex %s (%s); the cache stays local",
                     _mutexName.c_str(), strerror(errno));
        return false;
    }
    auto status = creator ? _mapping.create(_mappingName, static_cast<size_t>(_size))
                          : _mapping.open(_mappingName);
    return status == platform::SharedMemory::Status::kOk;
}

void SharedCache::setCacheData(const std::string& key, std::string value) {
    if (!_mapping.isOpen()) {
        applyChange(key, std::move(value), 0);
        return;
    }
    if (!_mutex.lock()) {
        cocos2d::log("SharedCache: cannot lock %s (%s); nothing set", _mutexName.c_str(),
                     strerror(errno));
        return;
    }
    // The change applies to the store as it is now, so pairs that other processes wrote since
    // this one last read are kept.
    std::string oldText = readStore();
    const size_t oldLength = oldText.size();
    refreshFrom(std::move(oldText));
    applyChange(key, std::move(value), oldLength);
    _mutex.unlock();
}

std::string SharedCache::getCacheData(const std::string& key) {
    if (_mapping.isOpen()) {
        if (_mutex.lock()) {
            std::string text = readStore();
            _mutex.unlock();
            refreshFrom(std::move(text));  // parsed outside the lock
        } else {
            cocos2d::log("SharedCache: cannot lock %s (%s); answering from the local copy",
                         _mutexName.c_str(), strerror(errno));
        }
    }
    auto it = _localMap.find(key);
    return it == _localMap.end() ? std::string() : it->second;
}

void SharedCache::refreshFrom(std::string text) {
    // An empty store leaves the local map as it is; an unchanged one need not be parsed again.
    if (!text.empty() && text != _storeText) {
        _localMap = jsonToStringMap(text);
        _storeText = std::move(text);
    }
}

void SharedCache::applyChange(const std::string& key, std::string value, size_t oldLength) {
    auto it = _localMap.find(key);
    bool present = it != _localMap.end();
    std::string previous;
    if (isErasure(value)) {
        if (!present) {
            return;
        }
        previous = std::move(it->second);
        _localMap.erase(it);
    } else if (present && it->second == value) {
        return;
    } else if (present) {
        previous = std::exchange(it->second, std::move(value));
    } else {
        _localMap.emplace(key, std::move(value));
    }
    // An empty object, not an empty store: an empty store would leave every process's local
    // map as it was, and the erased key would come back.
    std::string text = _localMap.empty() ? std::string("{}") : stringMapToJson(_localMap);
    size_t limit = _mapping.isOpen() ? writableSize() : static_cast<size_t>(_size);
    if (text.size() + 1 > limit) {
        cocos2d::log("SharedCache: refused to set a key: the text of %zu bytes does not fit in %zu",
                     text.size(), limit - 1);
        if (present) {
            _localMap[key] = std::move(previous);
        } else {
            _localMap.erase(key);
        }
        return;
    }
    if (_mapping.isOpen()) {
        writeStore(text, oldLength);
        _storeText = std::move(text);
    }
}

void SharedCache::close() {
    _mapping.close();
    _mutex.close();
    _localMap.clear();
    _storeText.clear();
}

size_t SharedCache::writableSize() const {
    return std::min(static_cast<size_t>(_size), _mapping.size());
}

std::string SharedCache::readStore() const {
    const char* text = reinterpret_cast<const char*>(_mapping.data());
    return std::string(text, strnlen(text, _mapping.size()));
}

void SharedCache::writeStore(const std::string& text, size_t oldLength) {
    // Only the bytes that held text need clearing: the rest of the store is zero already.
    uint8_t* view = _mapping.data();
    memcpy(view, text.data(), text.size());
    size_t end = std::max(oldLength, text.size() + 1);
    memset(view + text.size(), 0, end - text.size());
}
