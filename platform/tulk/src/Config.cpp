/*
 * Holds the settings of a core behind one lock, with defaults, range checks and a JSON form.
 * Setters check the value first, then take the lock, refuse a frozen configuration and store;
 * getters take the same lock. read() goes through parse, check and store in that order, so a
 * refused text leaves the settings as they were, and write() puts out the same nine keys that
 * read() accepts. The connect time-out, the general time-out and the character encoding have
 * setters here but no JSON key. After freeze() changes are refused, while reading goes on as
 * before.
 */
#include "Config.h"

#include "TextCodec.h"

#include "TULK/Exceptions.h"

#include <nlohmann/json.hpp>

#include <iterator>
#include <limits>

namespace TULK {
namespace impl {

namespace {

// read() and write() share these key names, so the two cannot drift apart. The list of known keys
// in read()'s last error message is spelled out by hand and has to be extended along with them.
const char* const kWorkerThreads = "workerThreads";
const char* const kHeartbeatInterval = "heartbeatInterval";
const char* const kHeartbeatTimeout = "heartbeatTimeout";
const char* const kMaxFrameSizeKey = "maxFrameSize";
const char* const kSerialDispatch = "serialDispatch";
const char* const kSerialPerConnection = "serialPerConnection";
const char* const kMaxConnections = "maxConnections";
const char* const kIdleTimeout = "idleTimeout";
const char* const kFrameBudget = "frameBudget";

// The longest time-out, in milliseconds: as many seconds as a 32-bit setting
// in seconds can hold (about 68 years). Deadlines are 64-bit microseconds, so
// it cannot overflow them.
const int64_t kMaxMs = int64_t(std::numeric_limits<int32_t>::max()) * 1000;

// Zero is refused here, so 1 and 2147483647000 are the outermost values that pass. The JSON key
// idleTimeout does not come through here and does accept 0.
void checkMs(const char* what, int64_t ms)
{
    if (ms <= 0 || ms > kMaxMs)
        throw InvalidUseException(std::string(what) + " must be between 1 and " + std::to_string(kMaxMs) +
                                  " milliseconds, not " + std::to_string(ms));
}

// The refused value as the text showed it (shortened), for messages.
std::string shown(const nlohmann::json& value)
{
    std::string text = value.dump();
    return text.size() > 40 ? text.substr(0, 40) + "..." : text;
}

// Returns the value if it lies in low to high, both included, and throws otherwise. high must not
// be negative and must lie below the largest int64_t, because high + 1 is used as a marker below.
int64_t integerSetting(const nlohmann::json& value, const char* key, int64_t low, int64_t high)
{
    // The test goes by how the number is written: 4.0 is a floating-point value to the parser and
    // is refused, as is an integer too large for 64 bits.
    if (!value.is_number_integer())
        throw InvalidUseException(std::string("communication configuration: \"") + key +
                                  "\" must be an integer, not " + shown(value));
    int64_t v;
    // The parser stores non-negative integers as unsigned, and a large one would turn negative in
    // a plain cast. Anything above high becomes high + 1 instead: 18446744073709551615 for
    // heartbeatInterval gives 2147483647001, which the range check then refuses, with the message
    // still showing the number as given.
    if (value.is_number_unsigned()) {
        uint64_t u = value.get<uint64_t>();
        v = u > static_cast<uint64_t>(high) ? high + 1 : static_cast<int64_t>(u);
    } else {
        v = value.get<int64_t>();
    }
    if (v < low || v > high)
        throw InvalidUseException(std::string("communication configuration: \"") + key + "\" must be between " +
                                  std::to_string(low) + " and " + std::to_string(high) + ", not " + shown(value));
    return v;
}

// No conversion takes place: 0, 1 and the string "true" are refused.
bool booleanSetting(const nlohmann::json& value, const char* key)
{
    if (!value.is_boolean())
        throw InvalidUseException(std::string("communication configuration: \"") + key +
                                  "\" must be true or false, not " + shown(value));
    return value.get<bool>();
}

} // namespace

Config::Config()
    : m_frozen(false), m_connectTimeout(kDefaultConnectTimeoutMs), m_timeout(10000), m_encoding("UTF-8"), m_heartbeatInterval(5000),
      m_heartbeatTimeout(3000), m_workerThreads(4), m_maxFrameSize(int64_t(64) << 20), m_serialDispatch(false),
      m_serialPerConnection(false), m_maxConnections(0), m_idleTimeout(0), m_frameBudget(0)
{
}

// Copies through the public getters, so any IConfig can be the source. The copy starts writable
// even when the source is frozen. Each getter is a separate call, so the values need not stem from
// one moment if another thread changes the source meanwhile.
Config::Config(const IConfig& other)
    : m_frozen(false), m_connectTimeout(other.getConnectTimeout()), m_timeout(other.getTimeout()),
      m_encoding(other.getCharacterEncoding()), m_heartbeatInterval(other.getHeartbeatInterval()),
      m_heartbeatTimeout(other.getHeartbeatTimeout()), m_workerThreads(other.getWorkerThreads()),
      m_maxFrameSize(other.getMaxFrameSize()), m_serialDispatch(other.getSerialDispatch()),
      m_serialPerConnection(other.getSerialPerConnection()), m_maxConnections(other.getMaxConnections()),
      m_idleTimeout(other.getIdleTimeout()), m_frameBudget(other.getFrameBudget())
{
}

// The caller must hold m_lock and keep it until its store is done; otherwise freeze() could slip
// in between the check and the change.
void Config::checkWritable() const
{
    if (m_frozen)
        throw InvalidUseException("the configuration of a core cannot be changed after the core was created");
}

// Since setters check and store under this lock, a change is either complete before the flag is
// set or refused after it. Nothing here clears the flag again.
void Config::freeze()
{
    Common::ScopedLock lock(m_lock);
    m_frozen = true;
}

void Config::setConnectTimeout(int64_t ms)
{
    checkMs("the connect time-out", ms);
    Common::ScopedLock lock(m_lock);
    checkWritable();
    m_connectTimeout = ms;
}

int64_t Config::getConnectTimeout() const
{
    Common::ScopedLock lock(m_lock);
    return m_connectTimeout;
}

void Config::setTimeout(int64_t ms)
{
    checkMs("the time-out", ms);
    Common::ScopedLock lock(m_lock);
    checkWritable();
    m_timeout = ms;
}

int64_t Config::getTimeout() const
{
    Common::ScopedLock lock(m_lock);
    return m_timeout;
}

// Null is tested before the name is looked up, and shows as "(null)" in the message. The name is
// kept as the caller spelled it.
void Config::setCharacterEncoding(const char* encoding)
{
    if (!encoding || !TextCodec::isKnown(encoding))
        throw InvalidUseException(std::string("unknown character encoding '") + (encoding ? encoding : "(null)") + "'");
    Common::ScopedLock lock(m_lock);
    checkWritable();
    m_encoding = encoding;
}

// The pointer leads into m_encoding itself, and the lock is released on return. It therefore holds
// only until the encoding is set again or the object ends; once frozen, the encoding stays put.
const char* Config::getCharacterEncoding() const
{
    Common::ScopedLock lock(m_lock);
    return m_encoding.c_str();
}

void Config::read(std::istream& in)
{
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Blank text returns before the frozen check, so it is accepted even on a frozen
    // configuration, whereas "{}" is refused there.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        return; // nothing given: nothing changes
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        // The parser's text names the place ("... at line 1, column 2: ...");
        // its "[json.exception...]" tag means nothing to a reader.
        std::string why = e.what();
        // For "[json.exception.parse_error.101] parse error at ..." the bracket is found at index
        // 31, and the text is kept from index 33 on. A message without such a tag stays whole.
        size_t tag = why.find("] ");
        if (why.compare(0, 1, "[") == 0 && tag != std::string::npos)
            why = why.substr(tag + 2);
        throw InvalidUseException("communication configuration is not valid JSON: " + why);
    }
    if (!doc.is_object())
        throw InvalidUseException("communication configuration must be a JSON object, not " + shown(doc));

    // Validate everything first, so a bad text changes nothing.
    int64_t workers;
    int64_t interval;
    int64_t timeout;
    int64_t frame;
    bool serial;
    bool perConnection;
    int64_t connections;
    int64_t idle;
    int64_t budget;
    {
        // The present values are the starting point, so a key missing from the text keeps its
        // setting.
        Common::ScopedLock lock(m_lock);
        workers = m_workerThreads;
        interval = m_heartbeatInterval;
        timeout = m_heartbeatTimeout;
        frame = m_maxFrameSize;
        serial = m_serialDispatch;
        perConnection = m_serialPerConnection;
        connections = m_maxConnections;
        idle = m_idleTimeout;
        budget = m_frameBudget;
    }
    // The object iterates in sorted key order, so of several bad entries the first by name is
    // reported, not the first in the text.
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        const std::string& key = it.key();
        if (key == kWorkerThreads)
            workers = integerSetting(it.value(), kWorkerThreads, 1, kMaxWorkerThreads);
        else if (key == kHeartbeatInterval)
            interval = integerSetting(it.value(), kHeartbeatInterval, 1, kMaxMs);
        else if (key == kHeartbeatTimeout)
            timeout = integerSetting(it.value(), kHeartbeatTimeout, 1, kMaxMs);
        else if (key == kMaxFrameSizeKey)
            frame = integerSetting(it.value(), kMaxFrameSizeKey, kMinFrameSize, kMaxFrameSize);
        else if (key == kSerialDispatch)
            serial = booleanSetting(it.value(), kSerialDispatch);
        else if (key == kSerialPerConnection)
            perConnection = booleanSetting(it.value(), kSerialPerConnection);
        else if (key == kMaxConnections)
            connections = integerSetting(it.value(), kMaxConnections, 0, kMaxConnectionLimit);
        else if (key == kIdleTimeout)
            idle = integerSetting(it.value(), kIdleTimeout, 0, kMaxMs);
        else if (key == kFrameBudget)
            budget = integerSetting(it.value(), kFrameBudget, 0, kMaxFrameBudget);
        else
            throw InvalidUseException("communication configuration: unknown key \"" + key +
                                      "\" (known: workerThreads, heartbeatInterval, heartbeatTimeout, maxFrameSize, "
                                      "serialDispatch, serialPerConnection, maxConnections, idleTimeout, frameBudget)");
    }
    Common::ScopedLock lock(m_lock);
    // Checked under the same lock as the stores below, so all nine values change together or none
    // does. The casts to int rely on the upper limits passed above fitting an int.
    checkWritable();
    m_workerThreads = static_cast<int>(workers);
    m_heartbeatInterval = interval;
    m_heartbeatTimeout = timeout;
    m_maxFrameSize = frame;
    m_serialDispatch = serial;
    m_serialPerConnection = perConnection;
    m_maxConnections = static_cast<int>(connections);
    m_idleTimeout = idle;
    m_frameBudget = budget;
}

void Config::write(std::ostream& out) const
{
    nlohmann::json doc = nlohmann::json::object();
    {
        // One lock spans all nine reads, so the output shows a single state; the stream is written
        // after its release, so a slow one does not hold up other users of the settings.
        Common::ScopedLock lock(m_lock);
        doc[kWorkerThreads] = m_workerThreads;
        doc[kHeartbeatInterval] = m_heartbeatInterval;
        doc[kHeartbeatTimeout] = m_heartbeatTimeout;
        doc[kMaxFrameSizeKey] = m_maxFrameSize;
        doc[kSerialDispatch] = m_serialDispatch;
        doc[kSerialPerConnection] = m_serialPerConnection;
        doc[kMaxConnections] = m_maxConnections;
        doc[kIdleTimeout] = m_idleTimeout;
        doc[kFrameBudget] = m_frameBudget;
    }
    out << doc.dump();
}

int64_t Config::getHeartbeatInterval() const
{
    Common::ScopedLock lock(m_lock);
    return m_heartbeatInterval;
}

int64_t Config::getHeartbeatTimeout() const
{
    Common::ScopedLock lock(m_lock);
    return m_heartbeatTimeout;
}

int Config::getWorkerThreads() const
{
    Common::ScopedLock lock(m_lock);
    return m_workerThreads;
}

int64_t Config::getMaxFrameSize() const
{
    Common::ScopedLock lock(m_lock);
    return m_maxFrameSize;
}

bool Config::getSerialDispatch() const
{
    Common::ScopedLock lock(m_lock);
    return m_serialDispatch;
}

bool Config::getSerialPerConnection() const
{
    Common::ScopedLock lock(m_lock);
    return m_serialPerConnection;
}

int Config::getMaxConnections() const
{
    Common::ScopedLock lock(m_lock);
    return m_maxConnections;
}

int64_t Config::getIdleTimeout() const
{
    Common::ScopedLock lock(m_lock);
    return m_idleTimeout;
}

int64_t Config::getFrameBudget() const
{
    Common::ScopedLock lock(m_lock);
    return m_frameBudget;
}

} // namespace impl
} // namespace TULK
