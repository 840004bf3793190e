#include "simulator/PlayerMenuService.h"

#include <algorithm>

namespace player {

PlayerMenuItem* PlayerMenuService::addItem(const std::string& itemId, const std::string& title) {
    if (getItem(itemId) != nullptr) {
        return nullptr;
    }
    items.push_back(std::make_unique<PlayerMenuItem>(itemId, title, nextCommandId++));
    return items.back().get();
}

bool PlayerMenuService::removeItem(const std::string& itemId) {
    auto it = std::find_if(items.begin(), items.end(),
                           [&](const auto& item) { return item->getItemId() == itemId; });
    if (it == items.end()) {
        return false;
    }
    items.erase(it);
    return true;
}

PlayerMenuItem* PlayerMenuService::getItem(const std::string& itemId) const {
    for (const auto& item : items) {
        if (item->getItemId() == itemId) {
            return item.get();
        }
    }
    return nullptr;
}

PlayerMenuItem* PlayerMenuService::findItemByCommand(int commandId) const {
    for (const auto& item : items) {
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

void PlayerProtocol::setInstance(PlayerProtocol* instance) { currentInstance.reset(instance); }

PlayerWin* PlayerWin::createForWindow(unsigned long windowHandle) {
    auto* services = new PlayerWin(windowHandle);
    setInstance(services);
    return services;
}

}  // namespace player
