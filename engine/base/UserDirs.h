#pragma once

#include <string>

namespace cocos2d {

// The user's directories after the XDG base-directory and user-dirs conventions, each without a
// trailing "/".

// $HOME, or the password database's home, or /tmp.
std::string userHomeDirectory();
// $XDG_DATA_HOME, or ~/.local/share.
std::string userDataDirectory();
// XDG_PICTURES_DIR of $XDG_CONFIG_HOME/user-dirs.dirs, or ~/Pictures.
std::string userPicturesDirectory();

}  // namespace cocos2d
