// The process's memory as the system counts it, in megabytes.
#pragma once

// Resident now, and the most it has been since the process started.
double residentMB();
double peakResidentMB();
