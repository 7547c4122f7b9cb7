// maple-standin-nexon: the loopback stand-in of the NEXON Open API as a program, for the
// benchmark and manual runs. Characters come from a file of lines
// "name<TAB>class<TAB>level<TAB>power<TAB>force,force,…[<TAB>force,force,…]": the Force of
// each Authentic symbol, then (optionally) of each Arcane symbol.
//
//   maple-standin-nexon PORT CHARACTERS-FILE
#include "standin_nexon.h"

#include <csignal>
#include <fstream>
#include <iostream>
#include <sstream>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::cerr << "usage: maple-standin-nexon PORT CHARACTERS-FILE\n";
        return 2;
    }
    StandinNexon api(static_cast<unsigned short>(std::stoi(argv[1])));
    std::ifstream in(argv[2]);
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        StandinNexon::Character c;
        std::string level, power, forces, arcane;
        std::getline(fields, c.name, '\t');
        std::getline(fields, c.job, '\t');
        std::getline(fields, level, '\t');
        std::getline(fields, power, '\t');
        std::getline(fields, forces, '\t');
        std::getline(fields, arcane, '\t');
        c.level = std::stoll(level);
        c.power = std::stoll(power);
        std::istringstream list(forces);
        for (std::string f; std::getline(list, f, ',');)
            c.authentic.push_back(std::stoi(f));
        std::istringstream arcaneList(arcane);
        for (std::string f; std::getline(arcaneList, f, ',');)
            c.arcane.push_back(std::stoi(f));
        api.add(c);
        ++count;
    }
    std::cout << "maple-standin-nexon: " << count << " characters at " << api.url() << std::endl;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    int signal = 0;
    sigwait(&set, &signal);
    return 0;
}
