#pragma once

#include <string>
#include <vector>

namespace cocos2d {

class Ref;

// Holds one reference per addObject() and releases them all on clear().
class AutoreleasePool {
public:
    // Creates a pool and makes it the current one (pushed on the PoolManager).
    explicit AutoreleasePool(const std::string& name = "");
    ~AutoreleasePool();  // clears and pops itself

    void addObject(Ref* object);
    // Releases every object added so far; objects added while clearing go to the next drain.
    void clear();
    bool contains(Ref* object) const;
    size_t size() const { return _managedObjects.size(); }
    const std::string& getName() const { return _name; }

private:
    std::vector<Ref*> _managedObjects;
    std::string _name;
};

// The stack of autorelease pools; the bottom one lives for the whole process.
class PoolManager {
public:
    static PoolManager* getInstance();
    static void destroyInstance();

    AutoreleasePool* getCurrentPool() const;
    bool isObjectInPools(Ref* object) const;

private:
    friend class AutoreleasePool;
    PoolManager();
    ~PoolManager();
    void push(AutoreleasePool* pool);
    void pop();

    std::vector<AutoreleasePool*> _releasePoolStack;
};

}  // namespace cocos2d
