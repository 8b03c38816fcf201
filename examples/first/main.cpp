// A first program: opens the project "demo" on a product installation, walks
// a set, writes a value and reads it back, runs a procedure and closes.
//   first <installation folder>
#include "Varnu.h"

#include <exception>
#include <iostream>
#include <memory>
#include <string>

// Holds what the session hands out and closes it when it goes out of scope.
// close() of a set or identifier sends what it still buffers and may throw
// (the object is closed all the same); nothing may leave a destructor, so
// the failure is reported here. A set's close reports what the host refused;
// an identifier's close does not wait for the host: what the host refuses
// of its last writes is reported by the session's next updateData.
struct Closer {
    template <class T>
    void operator()(T* object) const
    {
        try {
            object->close();
        } catch (const std::exception& e) {
            std::cerr << "a close failed: " << e.what() << "\n";
        }
    }
};
template <class T>
using Held = std::unique_ptr<T, Closer>;

// Everything Held here is closed when this function returns or throws,
// before main closes the session, which deletes whatever is still open.
void work(varnu::ISession* session)
{
    Held<varnu::ISetData> t0(session->openSet("T0"));
    Held<varnu::ISetIterator> elements(t0->createIterator());
    std::cout << "'T0' holds";
    while (elements->next())
        std::cout << " " << elements->element();
    std::cout << "\n";

    Held<varnu::IMultiDimData> p(session->openMultiDim("P"));
    varnu::Tuple twoDosTre;
    twoDosTre.add("two").add("dos").add("tre");
    p->setValue(twoDosTre, 100.5);
    std::cout << "'P' at ('two', 'dos', 'tre') holds " << p->getDouble(twoDosTre) << "\n";

    Held<varnu::IProcedure> solve(session->openProcedure("Solve")); // sums 'P' into 'total'
    Held<varnu::IScalarData> total(session->openScalar("total"));
    const int result = solve->run();
    std::cout << "'Solve' returned " << result << "; 'total' holds " << total->asDouble() << "\n";
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: first <installation folder>\n";
        return 2;
    }
    const std::string installation = argv[1];
    std::unique_ptr<varnu::IConfig> config(varnu::createDefaultConfig());
    config->setHostFolder((installation + "/Bin").c_str()); // where the stand-in keeps its host
    try {
        varnu::ISession* session = varnu::openSession(installation.c_str(), "demo", config.get());
        std::cout << "project 'demo' opened\n";
        try {
            work(session);
        } catch (...) {
            session->close(); // deletes the session, also when it throws
            throw;
        }
        session->close();
        std::cout << "session closed\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "first: " << e.what() << "\n";
    }
    return 1;
}
