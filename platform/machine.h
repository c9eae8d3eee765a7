// Where this machine's Tevrana state lives (the registry database and the service manager's files): the folder
// named by $TEVRANA_MACHINE_DIR, else /var/lib/tevrana for root, else ${XDG_STATE_HOME:-~/.local/state}/tevrana.
// Every process of the system, and every test, finds the machine state only through this module.
#pragma once

#include <filesystem>

namespace platform {

// Returns the machine directory, as the environment says now (read at every call, so tests can repoint it).
std::filesystem::path machineDirectory();

// Creates the machine directory when missing (0771: others may reach the status files in it, not list it; made by
// root, it belongs to the administrator group and hands that group on to what is made in it). Returns false when
// it cannot be created.
bool ensureMachineDirectory();

}  // namespace platform
