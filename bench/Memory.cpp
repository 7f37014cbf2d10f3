/*
 * Scans Linux's /proc/self/status for one label and converts its kilobytes to megabytes, giving 0
 * when the label is not found.
 */
#include "bench/Memory.h"

#include <fstream>
#include <string>

namespace {

double statusMB(const std::string &key)
{
    std::ifstream status("/proc/self/status");
    std::string name;
    double kilobytes = 0;
    while (status >> name) {
        if (name == key + ":" && status >> kilobytes)
            return kilobytes / 1024.0;
        // Drops the rest of the line, so the next word read is a label.
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

} // namespace

double residentMB()
{
    return statusMB("VmRSS");
}

double peakResidentMB()
{
    return statusMB("VmHWM");
}
