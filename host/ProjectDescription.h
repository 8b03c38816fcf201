#ifndef E8HOST_PROJECTDESCRIPTION_H
#define E8HOST_PROJECTDESCRIPTION_H

#include "Entries.h"
#include "StoreTypes.h"

#include <memory>
#include <string>
#include <vector>

namespace e8host {

// The declarative description of a project the host serves: what a project
// store (ProjectStore) is built from when a session first opens the project.
// Element numbers are the host's (see ElementNumbers); names are matched
// without regard to case. A description is checked when the store is built
// (ProjectStore's constructor throws std::invalid_argument for a
// description that contradicts itself), so a mistake here fails every
// session that opens the project, not a later call.
struct ProjectDescription {
    // A label root set and its element space: labels[n] is the label of
    // element number n; index 0 and empty texts are holes (numbers without
    // an element).
    struct LabelRootSet {
        std::string name;
        std::vector<std::string> labels;
    };
    // A subset of a label root set or of "Integers" (integer subset): its
    // element numbers, ascending.
    struct SubSet {
        std::string name;
        std::string parent;
        std::vector<int> elements;
    };
    struct Scalar {
        std::string name;
        ValueKind kind;
        double doubleValue = 0.0;
        int intValue = 0; // an integer, or an element number
        std::string text;
        std::string range; // element scalars: the range set
        bool readOnly = false;
    };
    // A multi-dimensional identifier over its domain sets (one per
    // position), with its entries ascending.
    struct Identifier {
        std::string name;
        std::vector<std::string> domains;
        std::string range; // element identifiers: the range set
        bool readOnly = false;
        std::shared_ptr<const Entries> entries;
    };
    // What a procedure does when it runs.
    enum class Work {
        // Sums the double identifier of argument 0 into the double scalar of
        // argument 1 (a procedure without arguments: sumSource into
        // sumTarget); result 0.
        Sum,
        // Runs until the milliseconds held by the integer scalar of argument
        // 0 have passed, or until it is cancelled; result 0.
        Wait
    };
    struct Procedure {
        std::string name;
        Work work;
        // The identifiers getArgument hands out, in order.
        std::vector<std::string> arguments;
        std::string sumSource;
        std::string sumTarget;
    };

    std::string name;
    std::vector<LabelRootSet> rootSets;
    std::vector<SubSet> subSets;
    std::vector<Scalar> scalars;
    std::vector<Identifier> identifiers;
    std::vector<Procedure> procedures;
};

// The projects built into the host.
class Projects {
public:
    // The description of the project of that name (exact, case-sensitive
    // match, as a project file name would be), or null.
    static std::shared_ptr<const ProjectDescription> find(const std::string& name);
    // The names, for messages: "'demo', 'bench', 'bench100k' and
    // 'bench10m'".
    static std::string names();

    Projects() = delete;
};

} // namespace e8host

#endif
