/*
 * Creates the three process-wide locks through plat::MakeProcessLock during static initialisation.
 */
#include "foundation/ProcessLocks.h"

plat::CriticalSection& g_csSerialNum = plat::MakeProcessLock();
plat::CriticalSection& g_csGenConfig = plat::MakeProcessLock();
plat::CriticalSection& g_csTraceData = plat::MakeProcessLock();
