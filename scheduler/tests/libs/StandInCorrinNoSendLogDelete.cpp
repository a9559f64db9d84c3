// StandInCorrin.cpp without the optional export CorrinSendLogDelete.
#define STANDIN_WITHOUT_SEND_LOG_DELETE
#include "StandInCorrin.cpp"
