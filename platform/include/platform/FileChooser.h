#pragma once

#include <optional>
#include <string>

#include "platform/ProcessSpawn.h"

namespace platform {

// A modal dialog for opening one existing image file (*.jpg, *.png), shown by zenity.

// Starts the dialog without waiting; displayName null means $DISPLAY. None when zenity could
// not be started.
std::optional<SpawnedProcess> startImageFileChooser(const char* displayName = nullptr);

// Waits until the started dialog is gone: the chosen file's path, or "" when the user
// cancelled or the dialog failed.
std::string waitForFileChooser(SpawnedProcess& chooser);

// Shows the dialog and returns the chosen path, or "".
std::string chooseImageFile(const char* displayName = nullptr);

}  // namespace platform
