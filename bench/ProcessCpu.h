#pragma once

// Processor seconds (user and system, all threads) that process `pid` has used
// so far, from /proc; 0 when it cannot be read (the process has ended).
double processCpuSeconds(long pid);

// Processor seconds (user and system, all threads) this process has used so far.
double ownCpuSeconds();
