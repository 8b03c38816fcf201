// Prints the build record of the library it is linked with.
#include "ProductVersion/Description.h"
#include "ProductVersion/Info.h"

#include <iostream>

int main()
{
    const ProductVersion::Info& info = ProductVersion::Info::instance();
    ProductVersion::Description description;
    std::cout << "varnu client library" << description.getDescription(info) << "\n"
              << "revision " << info.getHash() << "\n"
              << "built " << info.getBuildDate() << ", " << info.getBuildConfig() << "\n";
    return 0;
}
