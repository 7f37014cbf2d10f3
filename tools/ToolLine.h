// The command line of the developer tools (tools/, bench/): names in a fixed
// number, and the options a tool takes, written --name=VALUE. --help (-h)
// prints the usage; an option the tool does not take, or a name that begins
// with '-', is refused on standard error with status 2 before the tool does
// anything, so that no mistyped option ends up as a file's name.
#pragma once

#include <map>
#include <string>
#include <vector>

struct ToolUsage {
    const char *name;              // as the usage shows it
    const char *arguments;         // after the name: "FILE [FILMS] [SEED]"
    const char *details = nullptr; // lines after the usage's first, for --help
    int fewest = 0;                // names
    int most = 0;
    std::vector<std::string> options = {}; // taken as --name=VALUE
    // Options with this beginning belong to a library the tool hands them to ("--benchmark_").
    const char *passOn = nullptr;
};

struct ToolLine {
    std::vector<const char *> names;
    std::map<std::string, std::string> options; // those given, by name
    std::vector<char *> passedOn;               // the tool's own name first, as a library's argv
    int endWith = -1;                           // the status to end with at once, else -1
};

ToolLine ReadToolLine(int argc, char *argv[], const ToolUsage &usage);

// A whole number from low to high, all of text, as a name or an option gives it.
bool ToolNumber(const char *text, long long low, long long high, long long &value);

// Refuses the run as ReadToolLine does: what is wrong and the usage on standard error. Gives 2.
int WrongToolLine(const ToolUsage &usage, const std::string &what);
