// A reading session of a generated two-session run in a process of its own
// (SessionsRuleRunner):
//
//   sessions_rule_reader <url> <actor> <encoding> <steps file> <observations file> [small]
//
// opens the project "demo" at url in the encoding (small: with frames of
// 4 KiB), says "ready" on standard
// output, runs the reader steps of the steps file (one a line: the step's
// place in the run and the step, as joinFields writes them), closes the
// session and writes what it observed into the observations file, one
// observation a line, and a line "problem" with what went wrong where the
// session failed to open or to close. Exit status 0 then, 2 for a wrong
// command line.
#include "SessionsRuleReader.h"

#include <log4cxx/level.h>
#include <log4cxx/logger.h>

#include <cstdlib>
#include <fstream>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 6 && argc != 7) {
        std::cerr << "usage: sessions_rule_reader <url> <actor> <encoding> <steps file> <observations file> [small]\n";
        return 2;
    }
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
    E2e::SessionsRuleReader reader(argv[1], std::atoi(argv[2]), argv[3]);
    std::string problem = reader.open(argc == 7 && std::string(argv[6]) == "small");
    std::cout << (problem.empty() ? "ready" : "failed") << std::endl;
    if (problem.empty()) {
        std::ifstream in(argv[4]);
        std::string line;
        while (std::getline(in, line)) {
            const std::vector<std::string> fields = E2e::splitFields(line);
            E2e::SessionsRuleStep step;
            if (fields.size() == 2 && E2e::SessionsRuleStep::parse(fields[1], step))
                reader.execute(std::strtoul(fields[0].c_str(), nullptr, 10), step);
        }
    }
    const std::vector<E2e::SessionsRuleObservation> observations = reader.finish(problem);
    std::ofstream out(argv[5]);
    for (const E2e::SessionsRuleObservation& o : observations)
        out << o.serialized() << "\n";
    if (!problem.empty())
        out << E2e::joinFields({"problem", problem}) << "\n";
    return 0;
}
