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
    creator_ = creator;
    size_ = size < 1 ? kDefaultSize : size;
    id_ = creator ? chooseCreatorId() : id;
    mappingName_ = nameWithId(kMappingPrefix, id_);
    mutexName_ = nameWithId(kMutexPrefix, id_);
    if (creator) {
        removeAbandoned();
    }
    // Without the mutex the store could not be shared safely, so the cache stays local.
    if (mutex_.open(mutexName_) == platform::NamedMutex::OpenResult::kFailed) {
        cocos2d::log("SharedCache: cannot open mutex %s (%s); the cache stays local",
                     mutexName_.c_str(), strerror(errno));
        return false;
    }
    auto status = creator ? mapping_.create(mappingName_, static_cast<size_t>(size_))
                          : mapping_.open(mappingName_);
    return status == platform::SharedMemory::Status::kOk;
}

void SharedCache::setCacheData(std::string key, std::string value) {
    if (!mapping_.isOpen()) {
        applyChange(key, std::move(value), 0);
        return;
    }
    if (!mutex_.lock()) {
        cocos2d::log("SharedCache: cannot lock %s (%s); nothing set", mutexName_.c_str(),
                     strerror(errno));
        return;
    }
    // The change applies to the store as it is now, so pairs that other processes wrote since
    // this one last read are kept.
    std::string oldText = readStore();
    refreshFrom(oldText);
    applyChange(key, std::move(value), oldText.size());
    mutex_.unlock();
}

std::string SharedCache::getCacheData(std::string key) {
    if (mapping_.isOpen()) {
        if (mutex_.lock()) {
            std::string text = readStore();
            mutex_.unlock();
            refreshFrom(std::move(text));  // parsed outside the lock
        } else {
            cocos2d::log("SharedCache: cannot lock %s (%s); answering from the local copy",
                         mutexName_.c_str(), strerror(errno));
        }
    }
    auto it = localMap_.find(key);
    return it == localMap_.end() ? std::string() : it->second;
}

void SharedCache::refreshFrom(std::string text) {
    // An empty store leaves the local map as it is; an unchanged one need not be parsed again.
    if (!text.empty() && text != storeText_) {
        localMap_ = jsonToStringMap(text);
        storeText_ = std::move(text);
    }
}

void SharedCache::applyChange(const std::string& key, std::string value, size_t oldLength) {
    auto it = localMap_.find(key);
    bool present = it != localMap_.end();
    std::string previous;
    if (isErasure(value)) {
        if (!present) {
            return;
        }
        previous = std::move(it->second);
        localMap_.erase(it);
    } else if (present && it->second == value) {
        return;
    } else if (present) {
        previous = std::exchange(it->second, std::move(value));
    } else {
        localMap_.emplace(key, std::move(value));
    }
    // An empty object, not an empty store: an empty store would leave every process's local
    // map as it was, and the erased key would come back.
    std::string text = localMap_.empty() ? std::string("{}") : stringMapToJson(localMap_);
    size_t limit = mapping_.isOpen() ? writableSize() : static_cast<size_t>(size_);
    if (text.size() + 1 > limit) {
        cocos2d::log("SharedCache: refused to set a key: the text of %zu bytes does not fit in %zu",
                     text.size(), limit - 1);
        if (present) {
            localMap_[key] = std::move(previous);
        } else {
            localMap_.erase(key);
        }
        return;
    }
    if (mapping_.isOpen()) {
        writeStore(text, oldLength);
        storeText_ = std::move(text);
    }
}

void SharedCache::close() {
    mapping_.close();
    mutex_.close();
    localMap_.clear();
    storeText_.clear();
}

size_t SharedCache::writableSize() const {
    return std::min(static_cast<size_t>(size_), mapping_.size());
}

std::string SharedCache::readStore() const {
    const char* text = reinterpret_cast<const char*>(mapping_.data());
    return std::string(text, strnlen(text, mapping_.size()));
}

void SharedCache::writeStore(const std::string& text, size_t oldLength) {
    // Only the bytes that held text need clearing: the rest of the store is zero already.
    uint8_t* view = mapping_.data();
    memcpy(view, text.data(), text.size());
    size_t end = std::max(oldLength, text.size() + 1);
    memset(view + text.size(), 0, end - text.size());
}
