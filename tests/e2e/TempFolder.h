#ifndef E2E_TEMPFOLDER_H
#define E2E_TEMPFOLDER_H

#include <string>

namespace E2e {

// A fresh folder under /tmp, removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace E2e

#endif
