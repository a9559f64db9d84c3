// The stand-in fax core without QuorrelDeviceGetInfo (see StandInQuorrel.cpp).
#define STANDIN_WITHOUT_DEVICE_GET_INFO
#include "StandInQuorrel.cpp"
