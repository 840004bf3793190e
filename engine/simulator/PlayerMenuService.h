#pragma once

#include <memory>
#include <string>
#include <vector>

namespace player {

// One item of the window's menu: the id text that scripts know it by, its title and the
// command number that a menu command carries.
class PlayerMenuItem {
public:
    PlayerMenuItem(std::string itemId, std::string title, int commandId)
        : _itemId(std::move(itemId)), _title(std::move(title)), _commandId(commandId) {}
    const std::string& getItemId() const { return _itemId; }
    const std::string& getTitle() const { return _title; }
    int getCommandId() const { return _commandId; }

private:
    std::string _itemId;
    std::string _title;
    int _commandId;
};

// The menu items of the game window and the command numbers they answer to. Numbers are
// handed out from 1 upwards and never reused.
class PlayerMenuService {
public:
    // A new item; null when the id is already taken.
    PlayerMenuItem* addItem(const std::string& itemId, const std::string& title);
    bool removeItem(const std::string& itemId);
    PlayerMenuItem* getItem(const std::string& itemId) const;
    // The item of a menu command, or null.
    PlayerMenuItem* findItemByCommand(int commandId) const;

private:
    std::vector<std::unique_ptr<PlayerMenuItem>> _items;
    int _nextCommandId = 1;
};

// The window services of the game window, made once for it by PlayerWin::createForWindow.
class PlayerProtocol {
public:
    virtual ~PlayerProtocol() = default;
    // The services of the game window, or null before the window exists.
    static PlayerProtocol* getInstance();
    virtual PlayerMenuService* getMenuService() = 0;

protected:
    static void setInstance(PlayerProtocol* instance);
};

class PlayerWin : public PlayerProtocol {
public:
    // Makes the services of the window and the process-wide instance; a second call for
    // another window replaces them.
    static PlayerWin* createForWindow(unsigned long windowHandle);
    PlayerMenuService* getMenuService() override { return &_menuService; }
    unsigned long getWindowHandle() const { return _windowHandle; }

private:
    explicit PlayerWin(unsigned long windowHandle) : _windowHandle(windowHandle) {}
    unsigned long _windowHandle;
    PlayerMenuService _menuService;
};

}  // namespace player
