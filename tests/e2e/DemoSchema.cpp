/*
 * Holds three constant tables and answers questions about them by linear search on the name. The
 * tables are function-local statics, built on first use, so references to their entries stay
 * valid. Parents are stored by name, and the hierarchy questions climb from row to row through
 * set(), which throws for a name without a row.
 */
#include "DemoSchema.h"

#include <stdexcept>

namespace E2e {

const std::vector<DemoSchema::Set>& DemoSchema::sets()
{
    static const std::vector<Set> sets = {
        {"S0", "", false}, {"S1", "", false}, {"S2", "", false},        {"T0", "S0", false},
        {"T1", "S1", false}, {"T2", "S2", false}, {"SubInt", "Integers", true},
    };
    return sets;
}

const std::vector<DemoSchema::Identifier>& DemoSchema::identifiers()
{
    static const std::vector<Identifier> identifiers = {
        {"P", Double, {"T0", "T1", "T2"}, ""},  {"iP", Int, {"T0", "T1"}, ""},      {"EP", Element, {"T0", "T1"}, "T2"},
        {"sP", Text, {"T0", "T1"}, ""},         {"id2d", Double, {"T0", "T1"}, ""}, {"iX", Double, {"SubInt", "T0"}, ""},
    };
    return identifiers;
}

const std::vector<DemoSchema::Scalar>& DemoSchema::scalars()
{
    static const std::vector<Scalar> scalars = {
        {"scalar", Double, ""}, {"total", Double, ""}, {"count", Int, ""}, {"title", Text, ""}, {"best", Element, "S0"},
    };
    return scalars;
}

bool DemoSchema::isSet(const std::string& name)
{
    for (const Set& s : sets()) {
        if (s.name == name)
            return true;
    }
    return false;
}

bool DemoSchema::isIdentifier(const std::string& name)
{
    for (const Identifier& i : identifiers()) {
        if (i.name == name)
            return true;
    }
    return false;
}

const DemoSchema::Set& DemoSchema::set(const std::string& name)
{
    for (const Set& s : sets()) {
        if (s.name == name)
            return s;
    }
    throw std::out_of_range("no set " + name);
}

const DemoSchema::Identifier& DemoSchema::identifier(const std::string& name)
{
    for (const Identifier& i : identifiers()) {
        if (i.name == name)
            return i;
    }
    throw std::out_of_range("no identifier " + name);
}

const DemoSchema::Scalar& DemoSchema::scalar(const std::string& name)
{
    for (const Scalar& s : scalars()) {
        if (s.name == name)
            return s;
    }
    throw std::out_of_range("no scalar " + name);
}

// Identifiers are searched before scalars, and the domains are dropped: "EP" gives {"EP", Element,
// "T2"}. An unknown name ends in scalar(), so the exception says "no scalar".
DemoSchema::Scalar DemoSchema::valueShape(const std::string& name)
{
    for (const Identifier& i : identifiers()) {
        if (i.name == name)
            return Scalar{i.name, i.kind, i.range};
    }
    return scalar(name);
}

// Climbs from inner towards its root, comparing each name with outer. For "T0" in "S1" it visits
// "T0" and "S0", then meets the empty parent and answers false.
bool DemoSchema::within(const std::string& inner, const std::string& outer)
{
    for (std::string at = inner; !at.empty() && at != "Integers"; at = set(at).parent) {
        if (at == outer)
            return true;
    }
    return false;
}

std::string DemoSchema::rootOf(const std::string& name)
{
    std::string at = name;
    while (!set(at).parent.empty()) {
        // "Integers" has no row in sets(), so stepping onto it would make set() throw; its name is
        // returned first. "SubInt" gives "Integers", while "T1" climbs to "S1".
        if (set(at).parent == "Integers")
            return "Integers";
        at = set(at).parent;
    }
    return at;
}

std::string DemoSchema::defaultText(Kind kind)
{
    // Both numeric kinds share "0"; Text and Element default to the empty string.
    return kind == Double || kind == Int ? "0" : "";
}

} // namespace E2e
