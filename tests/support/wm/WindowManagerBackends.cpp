#include "WindowManagerBackends.h"

#include <map>
#include <stdexcept>

namespace {

// Each manager with its own defaults, quiet, without compositing (the tests read the X
// server's stacking, which compositing does not change, and it only costs start-up time), and
// with at least two workspaces.
const std::map<WindowManagerKind, WindowManagerBackend>& backends() {
    static const std::map<WindowManagerKind, WindowManagerBackend> table = {
        {WindowManagerKind::Openbox,
         {"Openbox",
          {"openbox", "--sm-disable"},
          // An empty menu: the system's configuration names a generated menu that may be
          // missing, and openbox complains on every start.
          {{"config/openbox/rc.xml",
            "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">"
            "<menu><file>menu.xml</file></menu></openbox_config>\n"},
           {"config/openbox/menu.xml",
            "<openbox_menu xmlns=\"http://openbox.org/3.4/menu\"></openbox_menu>\n"}},
          {}}},
        {WindowManagerKind::Icewm,
         {"Icewm",
          {"icewm"},
          // No task bar: it is a window of the manager's own that a test would see on top.
          {{"icewm/preferences", "ShowTaskBar=0\n"}},
          {{"ICEWM_PRIVCFG", "{home}/icewm"}}}},
        {WindowManagerKind::Xfwm4,
         {"Xfwm4", {"xfwm4", "--compositor=off", "--sm-client-disable"}, {}, {}, true}},
        {WindowManagerKind::Mutter,
         {"Mutter",
          {"mutter", "--x11", "--replace", "--sm-disable"},
          {},
          {{"GSETTINGS_BACKEND", "memory"}},
          true,
          60}},
        {WindowManagerKind::Metacity,
         {"Metacity",
          {"metacity", "--replace", "--sm-disable", "--no-composite"},
          {},
          {{"GSETTINGS_BACKEND", "memory"}},
          true}},
        {WindowManagerKind::Kwin,
         {"Kwin",
          {"kwin_x11", "--replace"},
          {{"config/kwinrc", "[Compositing]\nEnabled=false\n\n[Desktops]\nNumber=2\nRows=1\n"}},
          {{"QT_QPA_PLATFORM", "xcb"}, {"KWIN_COMPOSE", "N"}},
          true,
          60}},
        {WindowManagerKind::Fvwm,
         {"Fvwm",
          {"fvwm", "-f", "{home}/config/fvwm/config"},
          // Its defaults without the first-start dialogue of the system's configuration, and
          // without its stock UrgencyFunc, which focuses, raises and warps the pointer to every
          // window that sets its urgency hint (a flashed room would take the focus).
          {{"config/fvwm/config",
            "Style * ClickToFocus\nEwmhNumberOfDesktops 2\nDestroyFunc UrgencyFunc\n"}},
          {}}},
    };
    return table;
}

}  // namespace

const WindowManagerBackend& backendOf(WindowManagerKind kind) {
    return backends().at(kind);
}
