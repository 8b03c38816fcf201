#ifndef E2E_HOSTSNAPSHOT_H
#define E2E_HOSTSNAPSHOT_H

#include <map>
#include <set>
#include <string>
#include <vector>

namespace E2e {

// What the stand-in host holds of the demo project, as a fresh session reads
// it: every element of each set (also in the set's order), every entry of
// each multi-dimensional identifier, each scalar's value, and the
// cardinality the host gives each set and identifier. Labels and values are texts (integers in
// decimal, doubles by formatDouble, element values as their labels); an
// identifier's entries are its tuples that hold a value other than the
// default. The session opens, reads and closes within read(); a read that
// fails, any message it gets, or a cardinality other than what its iterator
// walked, is a problem, and read() then says which.
struct HostSnapshot {
    typedef std::vector<std::string> Key;

    std::map<std::string, std::set<std::string> > sets;
    std::map<std::string, std::vector<std::string> > order; // each set's elements in its order
    std::map<std::string, int> cardinality;                 // sets and identifiers
    std::map<std::string, std::map<Key, std::string> > entries;
    std::map<std::string, std::string> scalars;

    // Reads the project "demo" of the host at url. Returns "" or what went
    // wrong.
    std::string read(const std::string& url);

    // The text the model and the read-back give a double.
    static std::string formatDouble(double value);
};

} // namespace E2e

#endif
