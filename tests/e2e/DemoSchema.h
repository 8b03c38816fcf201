#ifndef E2E_DEMOSCHEMA_H
#define E2E_DEMOSCHEMA_H

#include <string>
#include <vector>

namespace E2e {

// The shape of the stand-in host's project "demo" that the generated runs
// write and read back (README, "The demo project"): its writable sets with
// their parents, its multi-dimensional identifiers with their domains, and
// its scalars. Plain tables, fixed for the program's life.
struct DemoSchema {
    enum Kind { Double, Int, Text, Element };

    struct Set {
        std::string name;
        std::string parent; // "" for a label root set; "Integers" for SubInt
        bool integer;
    };
    struct Identifier {
        std::string name;
        Kind kind;
        std::vector<std::string> domains;
        std::string range; // element values: the range set
    };
    struct Scalar {
        std::string name;
        Kind kind;
        std::string range;
    };

    static const std::vector<Set>& sets();
    static const std::vector<Identifier>& identifiers();
    static const std::vector<Scalar>& scalars();
    // Whether a set, an identifier of that name exists.
    static bool isSet(const std::string& name);
    static bool isIdentifier(const std::string& name);
    // The entry of that name; throws std::out_of_range for another.
    static const Set& set(const std::string& name);
    static const Identifier& identifier(const std::string& name);
    static const Scalar& scalar(const std::string& name);
    // The value kind and range set of an identifier or a scalar of that name;
    // throws std::out_of_range for another.
    static Scalar valueShape(const std::string& name);
    // Whether inner is outer or lies in it (its parent chain reaches it).
    static bool within(const std::string& inner, const std::string& outer);
    // The label root set a set lies in ("Integers" for SubInt).
    static std::string rootOf(const std::string& set);
    // The text of a kind's default value, which is no entry.
    static std::string defaultText(Kind kind);
};

} // namespace E2e

#endif
