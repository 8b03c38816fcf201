// Opens a session, writes values and reads them back, runs a procedure,
// shows what it did and closes the session.
//
//   varnu_example [<installation folder> | <url>] [<project>]
//
// Without arguments it starts a host from the stand-in installation that the
// build made; with a folder it starts one from that installation; with a URL
// (unix://<path>, tcp://<host>:<port>) it attaches to a host that runs there,
// for instance one started with
//   varnusdk_e8host --listen tcp://127.0.0.1:0
// The project defaults to "demo": the example writes its scalar "count",
// adds an element to its set "T0" and writes a value of its identifier "P"
// by tuple, reads each back, and runs its procedure "Solve", which sums "P"
// into the scalar "total".
//
// Exit code 0 on success; 1 with the message on standard error when the
// session fails; 2 for a wrong command line.
#include "ProductVersion/Description.h"
#include "ProductVersion/Info.h"
#include "Varnu.h"

#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <string>

namespace {

const char* const kDefaultProject = "demo";

// Whether openSession takes the attach road for this location: a scheme
// other than "file" before the first "://".
bool isUrl(const std::string& location)
{
    size_t scheme = location.find("://");
    return scheme != std::string::npos && scheme > 0 && location.compare(0, scheme, "file") != 0;
}

// Gives the set back when it goes out of scope.
struct SetCloser {
    void operator()(varnu::ISetData* set) const { set->close(); }
};

// Gives the object back when it goes out of scope.
struct ObjectCloser {
    void operator()(varnu::IVarnuObject* object) const { object->close(); }
};
template <class T>
using Held = std::unique_ptr<T, ObjectCloser>;

void writeReadAndRun(varnu::ISession* session)
{
    Held<varnu::IScalarData> count(session->openScalar("count"));
    std::cout << "scalar 'count' holds " << count->asInt() << "\n";
    count->setValue(42);
    session->updateData(0);
    std::cout << "wrote 42 to 'count'; it reads back " << count->asInt() << "\n";

    Held<varnu::ISetData> t0(session->openSet("T0"));
    t0->add("example");
    session->updateData(0);
    std::cout << "added 'example' to set 'T0': " << t0->getCardinality() << " elements, 'example' "
              << (t0->contains("example") ? "among them" : "missing") << "\n";

    // A value of the identifier "P" by tuple: the read after the write sends
    // the buffered value to the host and reads what the host holds.
    Held<varnu::IMultiDimData> p(session->openMultiDim("P"));
    varnu::Tuple tuple;
    tuple.add("two").add("dos").add("tre");
    std::cout << "identifier 'P' holds " << p->getDouble(tuple) << " at ('two', 'dos', 'tre')\n";
    p->setValue(tuple, 100.5);
    std::cout << "wrote 100.5 to 'P' at ('two', 'dos', 'tre'); it reads back " << p->getDouble(tuple) << "\n";

    Held<varnu::IScalarData> total(session->openScalar("total"));
    Held<varnu::IProcedure> solve(session->openProcedure("Solve"));
    std::cout << "scalar 'total' holds " << total->asDouble() << "\n";
    const int result = solve->run();
    std::cout << "procedure 'Solve' returned " << result << "; 'total' now holds " << total->asDouble()
              << " (the sum of 'P')\n";
}

int runExample(const std::string& location, const std::string& project)
{
    ProductVersion::Description description;
    std::cout << "varnu client library" << description.getDescription(ProductVersion::Info::instance()) << "\n";

    std::unique_ptr<varnu::IConfig> config(varnu::createDefaultConfig());
    // The stand-in installation keeps its host executable in its Bin folder,
    // which is not where the start road looks by default.
    config->setHostFolder(VARNU_STANDIN_HOST_FOLDER);

    if (isUrl(location))
        std::cout << "attaching to the host at " << location << "\n";
    else
        std::cout << "starting a host from the installation " << location << "\n";
    varnu::ISession* session = varnu::openSession(location.c_str(), project.c_str(), config.get());
    std::cout << "project '" << project << "' opened\n";
    try {
        std::unique_ptr<varnu::ISetData, SetCloser> integers(session->openSet("Integers"));
        std::cout << "set '" << integers->getName() << "' has " << integers->getCardinality() << " elements\n";
        if (project == kDefaultProject)
            writeReadAndRun(session);
    } catch (...) {
        session->close();
        throw;
    }
    session->close();
    std::cout << "session closed\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 3 || (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))) {
        std::cerr << "usage: " << argv[0] << " [<installation folder> | <url>] [<project>]\n";
        return argc > 3 ? 2 : 0;
    }
    const std::string location = argc > 1 ? argv[1] : VARNU_STANDIN_INSTALLATION;
    const std::string project = argc > 2 ? argv[2] : kDefaultProject;
    try {
        return runExample(location, project);
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "error: unknown failure\n";
    }
    return 1;
}
