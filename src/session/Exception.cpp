// The public exception family. Each class has its destructor defined here, so
// that its virtual table and type information live in the library once and
// the application catches the very types the library throws.
#include "Varnu.h"

namespace varnu {

Exception::Exception(VarnuMessageCode code, const char* text)
    : std::runtime_error(text ? text : ""), m_code(code)
{
}

Exception::~Exception() = default;

VarnuMessageCode Exception::which() const
{
    return m_code;
}

InvalidUseException::InvalidUseException(const char* text) : Exception(InvalidUse, text) {}
InvalidUseException::~InvalidUseException() = default;

RuntimeException::RuntimeException(const char* text) : Exception(RuntimeError, text) {}
RuntimeException::~RuntimeException() = default;

CommunicationException::CommunicationException(const char* text) : Exception(CommunicationError, text) {}
CommunicationException::~CommunicationException() = default;

} // namespace varnu
