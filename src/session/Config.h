#ifndef DUZO4RAR_CONFIG_H
#define DUZO4RAR_CONFIG_H

#include "Varnu.h"

#include <string>

namespace duzo4rar {

// The library's one implementation of varnu::IConfig. Setters validate and
// throw varnu::InvalidUseException, leaving the setting unchanged. A session
// copies the application's object at start (copyFrom) and reads only its own
// copy afterwards. Logs nothing.
class Config : public virtual varnu::IConfig {
public:
    Config();
    ~Config() override;

    int getTimeout() const override;
    void setTimeout(int seconds) override;
    int getMaxBufferSize() const override;
    void setMaxBufferSize(int bytes) override;
    int getMaxFlush() const override;
    void setMaxFlush(int count) override;
    int getMaxTransmitSize() const override;
    void setMaxTransmitSize(int bytes) override;
    const char* getCommunicationConfig() const override;
    void setCommunicationConfig(const char* text) override;
    const char* getVarnuCommandLine() const override;
    void setVarnuCommandLine(const char* text) override;
    bool getInitLogger() const override;
    void setInitLogger(bool init) override;
    const char* getLogFileName() const override;
    void setLogFileName(const char* fileName) override;
    const char* getLogConfigFileName() const override;
    void setLogConfigFileName(const char* fileName) override;
    const char* getHostLogConfigFileName() const override;
    void setHostLogConfigFileName(const char* fileName) override;
    const char* getHostFolder() const override;
    // Also marks the host folder as set explicitly (for null too).
    void setHostFolder(const char* folder) override;
    int getConnectTimeout() const override;
    void setConnectTimeout(int seconds) override;
    const char* getCharacterEncoding() const override;
    void setCharacterEncoding(const char* encoding) override;
    void setCurrentLocaleCharacterEncoding() override;
    const char* getHostCommandLine() const override;
    void setHostCommandLine(const char* text) override;
    bool getWaitForProcedureCancel() const override;
    void setWaitForProcedureCancel(bool wait) override;
    varnu::IConfig* clone() const override;

    // Whether setHostFolder was ever called; an explicit host folder is never
    // searched beyond.
    bool getHostFolderWasSet() const { return m_hostFolderWasSet; }

    // Copies every setting of other through this object's setters, so each is
    // validated again, in a fixed order: Timeout, MaxTransmitSize,
    // MaxBufferSize, MaxFlush, CommunicationConfig, VarnuCommandLine,
    // InitLogger, LogFileName, LogConfigFileName, HostLogConfigFileName,
    // CharacterEncoding, HostFolder (only when set explicitly there),
    // ConnectTimeout, HostCommandLine, WaitForProcedureCancel. A failing
    // setter ends the copy there. other must be a Config: any other
    // implementation fails with std::bad_cast on reaching the host folder.
    void copyFrom(const varnu::IConfig& other);

private:
    friend class ConfigTestAccess;

    int m_timeout;
    int m_maxBufferSize;
    int m_maxFlush;
    int m_maxTransmitSize;
    std::string m_communicationConfig;
    std::string m_varnuCommandLine;
    bool m_initLogger;
    std::string m_logFileName;
    std::string m_logConfigFileName;
    std::string m_hostLogConfigFileName;
    std::string m_hostCommandLine;
    std::string m_hostFolder;
    bool m_hostFolderWasSet;
    int m_connectTimeout;
    std::string m_characterEncoding;
    bool m_waitForProcedureCancel;
};

} // namespace duzo4rar

#endif
