#include "manager/protocol/SharedCache.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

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

std::string nameWithId(const char* prefix, int32_t id) {
    return std::string(prefix) + "_" + std::to_string(id);
}

bool isErasure(const std::string& value) {
    return value.empty() || value == "{}";
}

}  // namespace

SharedCache::~SharedCache() {
    close();
}

bool SharedCache::init(bool creator, int32_t size, int32_t id) {
    close();
    creator_ = creator;
    size_ = size < 1 ? kDefaultSize : size;
    id_ = creator ? chooseCreatorId() : id;
    mappingName_ = nameWithId("MemoryShare", id_);
    mutexName_ = nameWithId("MemoryShareMutex", id_);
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
    bool shared = mapping_.isOpen();
    if (shared && !mutex_.lock()) {
        cocos2d::log("SharedCache: cannot lock %s (%s); nothing set", mutexName_.c_str(),
                     strerror(errno));
        return;
    }
    // The change applies to the store as it is now, so pairs that other processes wrote since
    // this one last read are kept.
    std::map<std::string, std::string> map = localMap_;
    std::string oldText = shared ? readStore() : std::string();
    if (!oldText.empty()) {
        map = jsonToStringMap(oldText);
    }
    auto it = map.find(key);
    bool changed = true;
    if (isErasure(value)) {
        changed = it != map.end();
        if (changed) {
            map.erase(it);
        }
    } else if (it == map.end() || it->second != value) {
        map[key] = std::move(value);
    } else {
        changed = false;
    }
    if (changed) {
        // An empty object, not an empty store: an empty store would leave every process's
        // local map as it was, and the erased key would come back.
        std::string text = map.empty() ? std::string("{}") : stringMapToJson(map);
        size_t limit = shared ? writableSize() : static_cast<size_t>(size_);
        if (text.size() + 1 > limit) {
            cocos2d::log("SharedCache: refused a change of %zu bytes: %zu bytes do not fit in %zu",
                         key.size(), text.size(), limit - 1);
            if (shared) {
                mutex_.unlock();
            }
            return;
        }
        if (shared) {
            writeStore(text, oldText.size());
        }
    }
    if (shared) {
        mutex_.unlock();
    }
    localMap_ = std::move(map);
}

std::string SharedCache::getCacheData(std::string key) {
    if (mapping_.isOpen()) {
        if (mutex_.lock()) {
            std::string text = readStore();
            mutex_.unlock();
            // Parsed outside the lock; an empty store leaves the local map as it is.
            if (!text.empty()) {
                localMap_ = jsonToStringMap(std::move(text));
            }
        } else {
            cocos2d::log("SharedCache: cannot lock %s (%s); answering from the local copy",
                         mutexName_.c_str(), strerror(errno));
        }
    }
    auto it = localMap_.find(key);
    return it == localMap_.end() ? std::string() : it->second;
}

void SharedCache::close() {
    mapping_.close();
    mutex_.close();
    localMap_.clear();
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
