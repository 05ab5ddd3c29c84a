#pragma once
// The three process-wide locks besides the debug log's own.  The application marks their
// life at start-up and exit; they are never destroyed, so a thread that outlives the
// shut-down still finds them.
#include "platform/critical_section.h"

// Serial-number generation shared by all operation objects.
extern plat::CriticalSection& g_csSerialNum;
// Flash-property detection and configuration generation across drives.
extern plat::CriticalSection& g_csGenConfig;
// Multi-line hex dumps of LLF responses in the debug log.
extern plat::CriticalSection& g_csTraceData;
