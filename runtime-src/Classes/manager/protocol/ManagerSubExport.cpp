/*
 * Gives scripts this process's start-up parameters by forwarding to readOwnStartUpParams.
 */
#include "manager/protocol/ManagerSubExport.h"

StartUpParams ManagerSubExport::getStartUpParams() {
    return readOwnStartUpParams();
}
