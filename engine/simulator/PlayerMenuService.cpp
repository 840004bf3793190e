/*
 * Keeps the window's menu items in a list searched linearly by id or command number, and holds the
 * one services object that owns this list. Callers only borrow the raw pointers returned here.
 * getInstance gives null until createForWindow has run.
 */
#include "simulator/PlayerMenuService.h"

#include <algorithm>

namespace player {

PlayerMenuItem* PlayerMenuService::addItem(const std::string& itemId, const std::string& title) {
    if (getItem(itemId) != nullptr) {
        return nullptr;
    }
    // Growing the list moves only the unique_ptrs, so earlier item pointers stay valid until
    // removal. A refused duplicate uses no number: adding a, a, b yields 1, null, 2.
    _items.push_back(std::make_unique<PlayerMenuItem>(itemId, title, _nextCommandId++));
    return _items.back().get();
}

bool PlayerMenuService::removeItem(const std::string& itemId) {
    auto it = std::find_if(_items.begin(), _items.end(),
                           [&](const auto& item) { return item->getItemId() == itemId; });
    if (it == _items.end()) {
        return false;
    }
    _items.erase(it);
    return true;
}

PlayerMenuItem* PlayerMenuService::getItem(const std::string& itemId) const {
    for (const auto& item : _items) {
        if (item->getItemId() == itemId) {
            return item.get();
        }
    }
    return nullptr;
}

PlayerMenuItem* PlayerMenuService::findItemByCommand(int commandId) const {
    for (const auto& item : _items) {
        if (item->getCommandId() == commandId) {
            return item.get();
        }
    }
    return nullptr;
}

namespace {
std::unique_ptr<PlayerProtocol> currentInstance;
}

PlayerProtocol* PlayerProtocol::getInstance() { return currentInstance.get(); }

// Takes ownership and deletes the previous instance, ending its menu service and items too.
void PlayerProtocol::setInstance(PlayerProtocol* instance) { currentInstance.reset(instance); }

PlayerWin* PlayerWin::createForWindow(unsigned long windowHandle) {
    auto* services = new PlayerWin(windowHandle);
    setInstance(services);
    return services;
}

}  // namespace player
