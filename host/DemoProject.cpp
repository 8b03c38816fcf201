#include "DemoProject.h"

#include <mutex>

namespace e8host {

namespace {

const std::vector<std::string> kS0Labels = {
    "",       "one",     "two",     "three",    "four",     "five",    "six",
    "seven",  "eight",   "nine",    "ten",      "eleven",   "twelve",  "thirteen",
    "fourteen", "fifteen", "sixteen", "seventeen", "",      "nineteen", "twenty"};
const std::vector<std::string> kS1Labels = {
    "",     "uno",  "dos",  "tres",    "cuatro", "cinco",     "seis",       "siete",     "ocho",       "nueve", "diez",
    "once", "doce", "",     "catorce", "quince", "dieciseis", "diecisiete", "dieciocho", "diecinueve", "veinte"};
const std::vector<std::string> kS2Labels = {
    "",     "en",   "tvao",    "tre",     "fyra",    "fem",    "sex", "sju",   "aotta",  "nio",  "tio",
    "elva", "tolv", "tretton", "fjorton", "femton", "sexton", "",    "arton", "nitton", "tjugo"};

const int kDomainSize = 9; // T0, T1, T2: element numbers 1 to 9

ProjectSpec::Scalar scalar(const char* name, ValueKind kind, double d, int i, const char* text,
                           const char* range = "")
{
    ProjectSpec::Scalar s;
    s.name = name;
    s.kind = kind;
    s.doubleValue = d;
    s.intValue = i;
    s.text = text;
    s.range = range;
    return s;
}

ProjectSpec::Identifier identifier(const char* name, std::vector<std::string> domains, Entries* entries,
                                   const char* range = "")
{
    ProjectSpec::Identifier id;
    id.name = name;
    id.domains = std::move(domains);
    id.range = range;
    id.entries.reset(entries);
    return id;
}

std::vector<int> oneToNine()
{
    std::vector<int> numbers;
    for (int n = 1; n <= kDomainSize; ++n)
        numbers.push_back(n);
    return numbers;
}

ProjectSpec buildDemo()
{
    ProjectSpec spec;
    spec.name = DemoProject::kName;
    spec.rootSets = {{"S0", kS0Labels}, {"S1", kS1Labels}, {"S2", kS2Labels}};
    spec.subSets = {{"T0", "S0", oneToNine()}, {"T1", "S1", oneToNine()}, {"T2", "S2", oneToNine()}};
    std::vector<int> subInt;
    for (int v = 2; v <= 12; v += 2)
        subInt.push_back(ElementNumbers::ofInteger(v));
    spec.subSets.push_back({"SubInt", "Integers", subInt});

    Entries* p = new Entries(3, ValueKind::Double);
    Entries* ip = new Entries(2, ValueKind::Int);
    Entries* ep = new Entries(2, ValueKind::Element);
    Entries* sp = new Entries(2, ValueKind::String);
    for (int a = 1; a <= kDomainSize; ++a) {
        for (int b = 1; b <= kDomainSize; ++b) {
            const int pair[2] = {a, b};
            for (int c = 1; c <= kDomainSize; ++c) {
                const int triple[3] = {a, b, c};
                if ((a + b + c) % 3 == 0)
                    p->append(triple, 100.0 * a + 10.0 * b + c);
            }
            if ((a + b) % 2 == 0)
                ip->append(pair, a * b);
            if (a <= b)
                ep->append(pair, (a + b) % kDomainSize + 1);
            if (a == b || a + b == 10)
                sp->append(pair, kS0Labels[a] + "/" + kS1Labels[b]);
        }
    }
    Entries* id2d = new Entries(2, ValueKind::Double);
    const int single[2] = {4, 9};
    id2d->append(single, 3.0);
    spec.identifiers = {identifier("P", {"T0", "T1", "T2"}, p), identifier("iP", {"T0", "T1"}, ip),
                        identifier("EP", {"T0", "T1"}, ep, "T2"), identifier("sP", {"T0", "T1"}, sp),
                        identifier("id2d", {"T0", "T1"}, id2d),
                        identifier("iX", {"SubInt", "T0"}, new Entries(2, ValueKind::Double))};

    spec.scalars = {scalar("scalar", ValueKind::Double, 4.0, 0, ""),
                    scalar("total", ValueKind::Double, 0.0, 0, ""),
                    scalar("count", ValueKind::Int, 0.0, 7, ""),
                    scalar("waitMs", ValueKind::Int, 0.0, 60000, ""),
                    scalar("best", ValueKind::Element, 0.0, 3, "", "S0"),
                    scalar("title", ValueKind::String, 0.0, 0, "demo")};

    spec.procedures = {{"Solve", ProjectSpec::Work::Sum, {}, "P", "total"},
                       {"SumInto", ProjectSpec::Work::Sum, {"id2d", "total"}, "", ""},
                       {"Wait", ProjectSpec::Work::Wait, {"waitMs"}, "", ""}};
    return spec;
}

ProjectSpec buildBench()
{
    ProjectSpec spec;
    spec.name = BenchProject::kName;
    std::vector<int> side;
    for (int v = 1; v <= BenchProject::kSide; ++v)
        side.push_back(ElementNumbers::ofInteger(v));
    spec.subSets = {{"I", "Integers", side}, {"J", "Integers", side}};
    Entries* x = new Entries(2, ValueKind::Double);
    x->reserve(static_cast<size_t>(BenchProject::kSide) * BenchProject::kSide);
    for (int i = 1; i <= BenchProject::kSide; ++i) {
        for (int j = 1; j <= BenchProject::kSide; ++j) {
            const int tuple[2] = {ElementNumbers::ofInteger(i), ElementNumbers::ofInteger(j)};
            x->append(tuple, static_cast<double>(i) * BenchProject::kSide + j);
        }
    }
    spec.identifiers = {identifier("X", {"I", "J"}, x)};
    spec.scalars = {scalar("total", ValueKind::Double, 0.0, 0, "")};
    spec.procedures = {{"Solve", ProjectSpec::Work::Sum, {}, "X", "total"}};
    return spec;
}

} // namespace

const char* const DemoProject::kName = "demo";
const char* const BenchProject::kName = "bench";

ProjectSpec DemoProject::build()
{
    return buildDemo();
}

ProjectSpec BenchProject::build()
{
    return buildBench();
}

std::shared_ptr<const ProjectSpec> Projects::find(const std::string& name)
{
    // Built once, on first use: the bench project's million entries are
    // made only by a host that is asked for them.
    static std::mutex lock;
    static std::shared_ptr<const ProjectSpec> demo;
    static std::shared_ptr<const ProjectSpec> bench;
    std::lock_guard<std::mutex> guard(lock);
    if (name == DemoProject::kName) {
        if (!demo)
            demo = std::make_shared<const ProjectSpec>(DemoProject::build());
        return demo;
    }
    if (name == BenchProject::kName) {
        if (!bench)
            bench = std::make_shared<const ProjectSpec>(BenchProject::build());
        return bench;
    }
    return nullptr;
}

std::string Projects::names()
{
    return std::string("'") + DemoProject::kName + "' and '" + BenchProject::kName + "'";
}

} // namespace e8host
