// Column-4 operations of the linear detail-tape encoder.
#include "mfd/LinearMfdEncoder.h"

bool LinearMfdEncoder::WriteNothing(CommandRecord* /*record*/, EcfState* /*state*/) { return true; }
