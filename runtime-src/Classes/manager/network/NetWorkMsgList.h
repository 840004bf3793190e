#pragma once

#include "manager/network/NetWorkMsg.h"
#include "manager/network/StoreData.h"

// A queue of link events.
class NetWorkMsgList : public virtual StoreData<tagENVC_NETWORK_MSG> {};
