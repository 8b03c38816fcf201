/*
 * Keeps one set of session settings and checks new values before storing them. The numeric setters
 * and setCharacterEncoding test first and assign last, so a refusal leaves the old value in place.
 * Buffer size and transmit size limit each other, so the order of calls matters when both change.
 * clone and copyFrom go through the same setters, which means a copy is checked against the limits
 * of the object that receives it. Nothing here locks.
 */
#include "session/Config.h"

#include "Common/CharSetConverter.h"
#include "Common/ci_char_traits.h"

#include <cstring>
#include <sstream>
#include <typeinfo>

namespace duzo4rar {

namespace {

// Smallest buffer and transmit size: room for one block of any value kind.
const int kMinimumBlockSize = 5120;

[[noreturn]] void invalid(const std::string& text)
{
    throw varnu::InvalidUseException(text.c_str());
}

// A std::string must not be built from a null pointer, so null becomes an empty text. That brings
// no default back: a null communication config is stored as "", not as "{}".
std::string textOrEmpty(const char* text)
{
    return text ? text : "";
}

} // namespace

// The defaults bypass the setters and so must meet their rules by themselves: 5120 <= 1048576
// (transmit) <= 33554432 (buffer).
Config::Config()
    : m_timeout(10),
      m_maxBufferSize(33554432),
      m_maxFlush(128),
      m_maxTransmitSize(1048576),
      m_communicationConfig("{}"),
      m_varnuCommandLine(),
      m_initLogger(true),
      m_logFileName(),
      m_logConfigFileName(),
      m_hostLogConfigFileName(),
      m_hostCommandLine(),
      m_hostFolder("."),
      m_hostFolderWasSet(false),
      m_connectTimeout(30),
      m_characterEncoding("UTF-8"),
      m_waitForProcedureCancel(true)
{
}

Config::~Config() {}

int Config::getTimeout() const { return m_timeout; }

void Config::setTimeout(int seconds)
{
    if (seconds <= 0)
        invalid("Timeout must be at least 1 second.");
    m_timeout = seconds;
}

int Config::getMaxBufferSize() const { return m_maxBufferSize; }

void Config::setMaxBufferSize(int bytes)
{
    // The transmit size in force is the floor, and equality passes. With the defaults, 524288 is
    // refused until the transmit size has been lowered to 524288 or less, so when both shrink the
    // transmit size goes first.
    if (bytes < m_maxTransmitSize) {
        std::ostringstream text;
        text << "Buffer size must be at least equal to max transmit size (currently " << m_maxTransmitSize
             << " bytes).";
        invalid(text.str());
    }
    if (bytes < kMinimumBlockSize) {
        std::ostringstream text;
        text << "Buffer size must be at least " << kMinimumBlockSize << " bytes.";
        invalid(text.str());
    }
    m_maxBufferSize = bytes;
}

int Config::getMaxFlush() const { return m_maxFlush; }

void Config::setMaxFlush(int count)
{
    if (count <= 0)
        invalid("Maximum number of flushes in background must be positive.");
    m_maxFlush = count;
}

int Config::getMaxTransmitSize() const { return m_maxTransmitSize; }

void Config::setMaxTransmitSize(int bytes)
{
    // Mirrors the check in setMaxBufferSize: when both sizes grow past the present buffer, the
    // buffer must grow first. With the default buffer, 33554432 is accepted and 33554433 refused.
    if (bytes > m_maxBufferSize) {
        std::ostringstream text;
        text << "Max Transmit size cannot be higher than max buffer size (currently " << m_maxBufferSize
             << " bytes).";
        invalid(text.str());
    }
    if (bytes < kMinimumBlockSize) {
        std::ostringstream text;
        text << "Transmit size must be at least " << kMinimumBlockSize << " bytes.";
        invalid(text.str());
    }
    m_maxTransmitSize = bytes;
}

// The text getters return a pointer into the member, valid until that setting changes or the
// object is destroyed. Passing it back to its own setter works, since textOrEmpty builds a new
// string before the assignment.
const char* Config::getCommunicationConfig() const { return m_communicationConfig.c_str(); }
void Config::setCommunicationConfig(const char* text) { m_communicationConfig = textOrEmpty(text); }

const char* Config::getVarnuCommandLine() const { return m_varnuCommandLine.c_str(); }
void Config::setVarnuCommandLine(const char* text) { m_varnuCommandLine = textOrEmpty(text); }

bool Config::getInitLogger() const { return m_initLogger; }
void Config::setInitLogger(bool init) { m_initLogger = init; }

const char* Config::getLogFileName() const { return m_logFileName.c_str(); }
void Config::setLogFileName(const char* fileName) { m_logFileName = textOrEmpty(fileName); }

const char* Config::getLogConfigFileName() const { return m_logConfigFileName.c_str(); }
void Config::setLogConfigFileName(const char* fileName) { m_logConfigFileName = textOrEmpty(fileName); }

const char* Config::getHostLogConfigFileName() const { return m_hostLogConfigFileName.c_str(); }
void Config::setHostLogConfigFileName(const char* fileName) { m_hostLogConfigFileName = textOrEmpty(fileName); }

const char* Config::getHostFolder() const { return m_hostFolder.c_str(); }

void Config::setHostFolder(const char* folder)
{
    m_hostFolder = textOrEmpty(folder);
    // The flag records the call, not a change of value: setting the default "." again still counts
    // as explicit.
    m_hostFolderWasSet = true;
}

int Config::getConnectTimeout() const { return m_connectTimeout; }

void Config::setConnectTimeout(int seconds)
{
    if (seconds <= 0)
        invalid("Open Session Timeout must be positive.");
    m_connectTimeout = seconds;
}

const char* Config::getCharacterEncoding() const { return m_characterEncoding.c_str(); }

void Config::setCharacterEncoding(const char* encoding)
{
    if (!encoding || !*encoding) {
        m_characterEncoding = "UTF-8";
        return;
    }
    // iconv reads what follows "//" as conversion options (TRANSLIT, IGNORE):
    // a text the session cannot carry would be substituted or cut short
    // without a word instead of refused. Only plain encoding names count.
    Common::CharSetConverter converter;
    if (std::strchr(encoding, '/') || !converter.open(encoding, encoding))
        invalid(std::string(encoding) + ": Unknown character encoding.");
    // Strings travel as byte texts: wide Unicode forms are refused, by name
    // and by what they make of one ASCII letter (UCS-2, UCS-4, UNICODE and
    // their kin take two or four bytes for it, with zero bytes among them).
    Common::ci_string name(encoding);
    const bool wideName = name.find("UTF") != Common::ci_string::npos
                          && (name.find("16") != Common::ci_string::npos || name.find("32") != Common::ci_string::npos);
    std::string letter;
    Common::CharSetConverter probe;
    // Converts the letter A from UTF-8 and counts the bytes: ISO-8859-1 gives 1 and passes, UCS-2
    // gives 2 and is refused although its name holds no "UTF". A conversion that cannot be opened
    // or that fails also counts as not narrow.
    const bool narrow = probe.open("UTF-8", encoding) && probe.convert("A", letter) && letter.size() == 1;
    if (wideName || !narrow)
        invalid(std::string(encoding) + ": Character encoding must be 8-bit or smaller.");
    m_characterEncoding = encoding;
}

void Config::setCurrentLocaleCharacterEncoding()
{
    std::string name;
    Common::CharSetConverter::getCurrentLocaleCharSet(name);
    m_characterEncoding = name;
}

const char* Config::getHostCommandLine() const { return m_hostCommandLine.c_str(); }
void Config::setHostCommandLine(const char* text) { m_hostCommandLine = textOrEmpty(text); }

bool Config::getWaitForProcedureCancel() const { return m_waitForProcedureCancel; }
void Config::setWaitForProcedureCancel(bool wait) { m_waitForProcedureCancel = wait; }

// The caller owns the returned object. A host folder never set here stays unset in the clone,
// which keeps the constructor's ".".
varnu::IConfig* Config::clone() const
{
    Config* copy = new Config();
    try {
        copy->copyFrom(*this);
    } catch (...) {
        delete copy;
        throw;
    }
    return copy;
}

void Config::copyFrom(const varnu::IConfig& other)
{
    setTimeout(other.getTimeout());
    // Each size is checked against what this object holds at that moment. Into a fresh object,
    // transmit 8192 and then buffer 16384 pass; with the buffer first, 16384 would be refused as
    // below the default transmit size 1048576.
    setMaxTransmitSize(other.getMaxTransmitSize());
    setMaxBufferSize(other.getMaxBufferSize());
    setMaxFlush(other.getMaxFlush());
    setCommunicationConfig(other.getCommunicationConfig());
    setVarnuCommandLine(other.getVarnuCommandLine());
    setInitLogger(other.getInitLogger());
    setLogFileName(other.getLogFileName());
    setLogConfigFileName(other.getLogConfigFileName());
    setHostLogConfigFileName(other.getHostLogConfigFileName());
    setCharacterEncoding(other.getCharacterEncoding());
    // IConfig is a virtual base, so static_cast cannot lead back to Config. The settings above are
    // already copied if this throws.
    const Config& source = dynamic_cast<const Config&>(other);
    // Copying an unset folder would mark it as explicit here; skipping it leaves this object's own
    // folder and flag as they are.
    if (source.m_hostFolderWasSet)
        setHostFolder(source.getHostFolder());
    setConnectTimeout(other.getConnectTimeout());
    setHostCommandLine(other.getHostCommandLine());
    setWaitForProcedureCancel(other.getWaitForProcedureCancel());
}

} // namespace duzo4rar
