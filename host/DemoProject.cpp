/*
 * Builds the descriptions of a small demonstration project and of a benchmark project in three
 * sizes, and hands them out by name. Projects::find builds a description when it is first asked
 * for and keeps it, so later callers share one read-only object. The builders append identifier
 * entries in ascending tuple order, since Entries::append throws on any other.
 */
#include "DemoProject.h"

#include "testhost/TestWorldTables.h"

#include <mutex>

namespace e8host {

namespace {

using duzo4rar::TestWorldTables;

// An element number is a label's index, so empty labels are kept: dropping the hole at 13 in S1
// would turn element 14 into 13.
std::vector<std::string> labelsOf(const char* const* table)
{
    return std::vector<std::string>(table, table + TestWorldTables::LabelCount);
}

std::vector<int> numbersOf(const duzo4rar::ElNr* elements, int n)
{
    return std::vector<int>(elements, elements + n);
}

// Callers pass 0 or an empty text for the values the kind does not use. An element's number
// travels in i, and range names its set.
ProjectDescription::Scalar scalar(const char* name, ValueKind kind, double d, int i, const char* text,
                           const char* range = "")
{
    ProjectDescription::Scalar s;
    s.name = name;
    s.kind = kind;
    s.doubleValue = d;
    s.intValue = i;
    s.text = text;
    s.range = range;
    return s;
}

// Takes ownership of entries, so the same pointer must not go to a second identifier.
ProjectDescription::Identifier identifier(const char* name, std::vector<std::string> domains, Entries* entries,
                                   const char* range = "")
{
    ProjectDescription::Identifier id;
    id.name = name;
    id.domains = std::move(domains);
    id.range = range;
    id.entries.reset(entries);
    return id;
}

// The identifiers of the world's tables. Of a tuple the integer data holds
// twice (IntRowTuple) the store keeps the first value, the one the test
// host's find answers: a store holds each tuple once.
void addWorldIdentifiers(ProjectDescription& description)
{
    Entries* p = new Entries(3, ValueKind::Double);
    // append picks its value vector from the argument's type, not from the store's kind, so the
    // 1.0 matters: row + 1 would put ints into a store of doubles.
    for (int row = 0; row < TestWorldTables::Rows3DCount; ++row)
        p->append(TestWorldTables::Tuples3D[row].elements, row + 1.0);

    Entries* ip = new Entries(2, ValueKind::Int);
    Entries* ep = new Entries(2, ValueKind::Element);
    Entries* sp = new Entries(2, ValueKind::String);
    for (int row = 0; row < TestWorldTables::Rows2DCount; ++row) {
        const TestWorldTables::Row2D& r = TestWorldTables::Rows2D[row];
        const int tuple[2] = {r.first, r.second};
        ep->append(tuple, r.number);
        sp->append(tuple, std::string(r.text));
        const int* intTuple =
            row == TestWorldTables::IntRowWithOtherTuple ? TestWorldTables::IntRowTuple.elements : tuple;
        // The last tuple is enough to look at because the rows ascend, which makes equal tuples
        // neighbours. Without the skip, append would throw at the second (7, 9). empty() is tested
        // first since size() - 1 wraps round on an empty store.
        if (ip->empty() || Entries::compare(ip->tuple(ip->size() - 1), intTuple, 2) != 0)
            ip->append(intTuple, r.number);
    }

    Entries* id2d = new Entries(2, ValueKind::Double);
    id2d->append(TestWorldTables::Single2DTuple.elements, TestWorldTables::Single2DValue);

    description.identifiers = {identifier("P", {"T0", "T1", "T2"}, p), identifier("iP", {"T0", "T1"}, ip),
                        identifier("EP", {"T0", "T1"}, ep, "T2"), identifier("sP", {"T0", "T1"}, sp),
                        identifier("id2d", {"T0", "T1"}, id2d),
                        identifier("iX", {"SubInt", "T0"}, new Entries(2, ValueKind::Double))};
}

ProjectDescription buildDemo()
{
    ProjectDescription description;
    description.name = DemoProject::kName;
    description.rootSets = {{"S0", labelsOf(TestWorldTables::S0Labels)},
                     {"S1", labelsOf(TestWorldTables::S1Labels)},
                     {"S2", labelsOf(TestWorldTables::S2Labels)}};
    const std::vector<int> domain = numbersOf(TestWorldTables::DomainElements, TestWorldTables::DomainSize);
    description.subSets = {{"T0", "S0", domain}, {"T1", "S1", domain}, {"T2", "S2", domain}};
    std::vector<int> subInt;
    for (int value : TestWorldTables::SubIntValues)
        subInt.push_back(ElementNumbers::ofInteger(value));
    description.subSets.push_back({"SubInt", "Integers", subInt});
    addWorldIdentifiers(description);

    description.scalars = {scalar("scalar", ValueKind::Double, 4.0, 0, ""),
                    scalar("total", ValueKind::Double, 0.0, 0, ""),
                    scalar("count", ValueKind::Int, 0.0, 7, ""),
                    scalar("waitMs", ValueKind::Int, 0.0, 60000, ""),
                    scalar("best", ValueKind::Element, 0.0, 3, "", "S0"),
                    scalar("title", ValueKind::String, 0.0, 0, "demo")};

    // Solve has no arguments and names its source and target in the last two fields; the other two
    // leave those empty and work on their arguments.
    description.procedures = {{"Solve", ProjectDescription::Work::Sum, {}, "P", "total"},
                       {"SumInto", ProjectDescription::Work::Sum, {"id2d", "total"}, "", ""},
                       {"Wait", ProjectDescription::Work::Wait, {"waitMs"}, "", ""}};
    return description;
}

ProjectDescription buildBench(const char* name, int sideLength)
{
    ProjectDescription description;
    description.name = name;
    std::vector<int> side;
    for (int v = 1; v <= sideLength; ++v)
        side.push_back(ElementNumbers::ofInteger(v));
    description.subSets = {{"I", "Integers", side}, {"J", "Integers", side}};
    Entries* x = new Entries(2, ValueKind::Double);
    x->reserve(static_cast<size_t>(sideLength) * sideLength);
    // With the loops swapped, (1, 2) would come after (sideLength, 1) and append would throw.
    for (int i = 1; i <= sideLength; ++i) {
        for (int j = 1; j <= sideLength; ++j) {
            const int tuple[2] = {ElementNumbers::ofInteger(i), ElementNumbers::ofInteger(j)};
            // With a side of 1000, (2, 3) holds 2003. As j stays within 1 to sideLength, no two
            // tuples hold the same value.
            x->append(tuple, static_cast<double>(i) * sideLength + j);
        }
    }
    description.identifiers = {identifier("X", {"I", "J"}, x)};
    description.scalars = {scalar("total", ValueKind::Double, 0.0, 0, "")};
    description.procedures = {{"Solve", ProjectDescription::Work::Sum, {}, "X", "total"}};
    return description;
}

} // namespace

const char* const DemoProject::kName = "demo";
const char* const BenchProject::kName = "bench";
const BenchProject::Sized BenchProject::kSized[2] = {{"bench100k", 316}, {"bench10m", 3162}};

ProjectDescription DemoProject::build()
{
    return buildDemo();
}

ProjectDescription BenchProject::build(const char* name, int side)
{
    return buildBench(name, side);
}

std::shared_ptr<const ProjectDescription> Projects::find(const std::string& name)
{
    // Built once, on first use: the bench projects' entries are made only
    // by a host that is asked for them.
    static std::mutex lock;
    static std::shared_ptr<const ProjectDescription> demo;
    static std::shared_ptr<const ProjectDescription> bench[3];
    // Held during the build as well, so threads asking for one project at the same time get the
    // same object, and a request for a finished project waits while another is built. If a build
    // throws, its pointer stays null and the next call tries again.
    std::lock_guard<std::mutex> guard(lock);
    if (name == DemoProject::kName) {
        if (!demo)
            demo = std::make_shared<const ProjectDescription>(DemoProject::build());
        return demo;
    }
    // bench[k] caches the project of sizes[k]. A further size needs both arrays and the loop bound
    // enlarged.
    const BenchProject::Sized sizes[3] = {{BenchProject::kName, BenchProject::kSide}, BenchProject::kSized[0],
                                          BenchProject::kSized[1]};
    for (int k = 0; k < 3; ++k) {
        if (name != sizes[k].name)
            continue;
        if (!bench[k])
            bench[k] = std::make_shared<const ProjectDescription>(BenchProject::build(sizes[k].name, sizes[k].side));
        return bench[k];
    }
    // An unknown name gives null, which the caller has to test for.
    return nullptr;
}

// Written out by hand, so a project added to find must be added here too.
std::string Projects::names()
{
    return std::string("'") + DemoProject::kName + "', '" + BenchProject::kName + "', '" +
           BenchProject::kSized[0].name + "' and '" + BenchProject::kSized[1].name + "'";
}

} // namespace e8host
