/*
 * Implements varnu::IConfig with no fields: the getters return fixed constants and the setters
 * discard their argument. An instance therefore reads the same before and after a set call, and
 * two instances can't be told apart by their settings.
 */
#ifndef VARNU_TESTS_NOTOURCONFIG_H
#define VARNU_TESTS_NOTOURCONFIG_H

#include "Varnu.h"

namespace TestSupport {

// An application's own implementation: every setting read through the
// interface.
class NotOurConfig : public varnu::IConfig {
public:
    int getTimeout() const override { return 42; }
    // The value is dropped, so after setTimeout(5) getTimeout() still returns 42; the other
    // setters follow the same rule.
    void setTimeout(int) override {}
    int getMaxBufferSize() const override { return 33554432; }
    void setMaxBufferSize(int) override {}
    int getMaxFlush() const override { return 7; }
    void setMaxFlush(int) override {}
    int getMaxTransmitSize() const override { return 1048576; }
    void setMaxTransmitSize(int) override {}
    // Returns a string literal, as the other text getters do, so the pointer stays valid even
    // after this object is destroyed.
    const char* getCommunicationConfig() const override { return "{}"; }
    void setCommunicationConfig(const char*) override {}
    const char* getVarnuCommandLine() const override { return ""; }
    void setVarnuCommandLine(const char*) override {}
    bool getInitLogger() const override { return true; }
    void setInitLogger(bool) override {}
    const char* getLogFileName() const override { return ""; }
    void setLogFileName(const char*) override {}
    const char* getLogConfigFileName() const override { return ""; }
    void setLogConfigFileName(const char*) override {}
    const char* getHostLogConfigFileName() const override { return ""; }
    void setHostLogConfigFileName(const char*) override {}
    const char* getHostFolder() const override { return "/elsewhere"; }
    void setHostFolder(const char*) override {}
    int getConnectTimeout() const override { return 99; }
    void setConnectTimeout(int) override {}
    const char* getCharacterEncoding() const override { return "ISO-8859-1"; }
    void setCharacterEncoding(const char*) override {}
    // Leaves getCharacterEncoding() at "ISO-8859-1", whatever the current locale is.
    void setCurrentLocaleCharacterEncoding() override {}
    const char* getHostCommandLine() const override { return ""; }
    void setHostCommandLine(const char*) override {}
    bool getWaitForProcedureCancel() const override { return true; }
    void setWaitForProcedureCancel(bool) override {}
    // A default-constructed object is a full copy only because the class holds no state; a field
    // added here would have to be copied too. The result is allocated with new and not kept, so
    // the caller must delete it.
    varnu::IConfig* clone() const override { return new NotOurConfig(); }
};

} // namespace TestSupport

#endif
