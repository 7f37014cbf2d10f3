/*
 * Sorts a tool's arguments in one pass into names, options and those passed on to a library, then
 * checks the number of names. A refusal prints the reason and the usage on stderr and puts 2 in
 * endWith, which the caller must test before using the names.
 */
#include "tools/ToolLine.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void printUsage(std::FILE *to, const ToolUsage &usage)
{
    std::fprintf(to, "usage: %s %s\n", usage.name, usage.arguments);
    if (usage.details)
        std::fprintf(to, "%s", usage.details);
}

} // namespace

int WrongToolLine(const ToolUsage &usage, const std::string &what)
{
    std::fprintf(stderr, "%s: %s\n", usage.name, what.c_str());
    printUsage(stderr, usage);
    return 2;
}

ToolLine ReadToolLine(int argc, char *argv[], const ToolUsage &usage)
{
    ToolLine line;
    line.passedOn.push_back(argv[0]);
    bool help = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const size_t sign = argument.find('=');
        // "--seed=5" has its sign at 6, so 4 characters from 2 give "seed"; "--=5" gives an empty
        // option and is refused below.
        const std::string option =
            argument.starts_with("--") ? argument.substr(2, sign == std::string::npos ? sign : sign - 2) : "";
        if (argument == "--help" || argument == "-h") {
            help = true;
        } else if (usage.passOn && argument.starts_with(usage.passOn)) {
            line.passedOn.push_back(argv[i]);
        } else if (!option.empty() && std::ranges::find(usage.options, option) != usage.options.end()) {
            if (sign == std::string::npos) {
                line.endWith = WrongToolLine(usage, "option " + argument + " takes a value: " + argument + "=...");
                return line;
            }
            // An option given twice keeps its last value, and the value may be empty.
            line.options[option] = argument.substr(sign + 1);
        } else if (argument.starts_with('-')) {
            line.endWith = WrongToolLine(usage, "unknown option " + argument);
            return line;
        } else {
            line.names.push_back(argv[i]);
        }
    }
    // Help waits for the loop's end, so a wrong option still gives 2, but missing names do not.
    if (help) {
        printUsage(stdout, usage);
        line.endWith = 0;
    } else if (int(line.names.size()) < usage.fewest || int(line.names.size()) > usage.most) {
        line.endWith =
            WrongToolLine(usage, line.names.size() < size_t(usage.fewest) ? "too few arguments" : "too many arguments");
    }
    return line;
}

bool ToolNumber(const char *text, long long low, long long high, long long &value)
{
    char *end = nullptr;
    // strtoll sets errno on overflow but never clears it.
    errno = 0;
    value = std::strtoll(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && value >= low && value <= high;
}
