#ifndef TULK_EXCEPTIONS_H
#define TULK_EXCEPTIONS_H

#include <exception>
#include <string>

namespace TULK {

// Base of every exception of the remote-invocation layer. Each is built from a
// text (UTF-8, or wide) and a flag; what() gives the UTF-8 text, whatW() the
// same text as a wide string.
class Exception : public std::exception {
public:
    explicit Exception(const std::string& text, bool flag = true);
    Exception(const wchar_t* text, bool flag);
    ~Exception() override;

    const char* what() const noexcept override;
    const wchar_t* whatW() const noexcept;
    bool getFlag() const noexcept { return m_flag; }

private:
    std::string m_text;
    std::wstring m_wtext;
    bool m_flag;
};

#define TULK_DECLARE_EXCEPTION(Name, Base)                                   \
    class Name : public Base {                                               \
    public:                                                                  \
        explicit Name(const std::string& text, bool flag = true) : Base(text, flag) {} \
        Name(const wchar_t* text, bool flag) : Base(text, flag) {}           \
    };

TULK_DECLARE_EXCEPTION(RuntimeException, Exception)
// The peer reported a failure of the called operation.
TULK_DECLARE_EXCEPTION(RemoteException, RuntimeException)
// The peer does not (or no longer) serve the called object.
TULK_DECLARE_EXCEPTION(RemoteNullPointerException, RemoteException)
// A two-way call was not sent or answered in time. (A one-way call not sent
// in time ends its connection instead: ConnectionLostException.)
TULK_DECLARE_EXCEPTION(TimeOutException, RuntimeException)
// The connection broke (peer closed, died, or sent a malformed frame), or was
// never made.
TULK_DECLARE_EXCEPTION(ConnectionLostException, RuntimeException)
// A text received whole that the configured character encoding cannot hold
// (or that is no UTF-8): the call that carried it is not served.
TULK_DECLARE_EXCEPTION(TextConversionException, RuntimeException)
// The layer was used against its contract.
TULK_DECLARE_EXCEPTION(InvalidUseException, Exception)
// A request on a connection of another process: one forked from the process
// that made it shares its socket, not its connection.
TULK_DECLARE_EXCEPTION(OtherProcessException, InvalidUseException)
TULK_DECLARE_EXCEPTION(VersionMismatchException, Exception)

#undef TULK_DECLARE_EXCEPTION

// A failure that a served operation reports with a code of its own.
class UserException : public Exception {
public:
    UserException(int code, const std::string& text, bool flag = true) : Exception(text, flag), m_code(code) {}
    UserException(int code, const wchar_t* text, bool flag) : Exception(text, flag), m_code(code) {}
    int getCode() const noexcept { return m_code; }

private:
    int m_code;
};

// UTF-8 <-> wide conversions used for exception texts (invalid bytes become
// U+FFFD).
std::wstring utf8ToWide(const std::string& text);
std::string wideToUtf8(const wchar_t* text);

} // namespace TULK

#endif
